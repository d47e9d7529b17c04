/* licence_example.exe's dialogs and controls, by the numbers the program and its tests use. */
#ifndef LICENCE_EXAMPLE_CONTROLS_H
#define LICENCE_EXAMPLE_CONTROLS_H

#define LICENCE_EXAMPLE_DIALOG_ENGLISH 201 /* titled "Licence check" */
#define LICENCE_EXAMPLE_DIALOG_POLISH 202  /* titled "Sprawdzanie licencji" */

#define LICENCE_EXAMPLE_LICENCE_BOX 1201      /* multi-line edit box: the pasted licence */
#define LICENCE_EXAMPLE_CHECK_BUTTON 1202     /* "Check" / "Sprawdź" */
#define LICENCE_EXAMPLE_ANSWER 1203           /* static text: the check's answer, empty before */
#define LICENCE_EXAMPLE_MACHINE_DATA 1204     /* read-only edit box: this machine's paste text */
#define LICENCE_EXAMPLE_COPY_BUTTON 1205      /* "Copy" / "Kopiuj": the machine data copied */
#define LICENCE_EXAMPLE_KEY_BOX 1206          /* edit box: the customer's activation key */
#define LICENCE_EXAMPLE_ACTIVATE_BUTTON 1207  /* "Activate" / "Aktywuj" */
#define LICENCE_EXAMPLE_GIVE_BACK_BUTTON 1208 /* "Give back" / "Zwolnij" */

#endif
