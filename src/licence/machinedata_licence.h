/* Checking the vendor's licence on the machine the program runs on: a C interface, callable from C
   and C++. Link the static library machinelicence_cng and bcrypt, iphlpapi (Windows' own DLLs). */
#ifndef MACHINEDATA_LICENCE_H
#define MACHINEDATA_LICENCE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Why a licence does not hold. */
enum machinedata_licence_reason {
  MACHINEDATA_LICENCE_HOLDS = 0,
  MACHINEDATA_LICENCE_BAD_TEXT = 1,      /* not a licence: cut short, changed, another format */
  MACHINEDATA_LICENCE_OTHER_KEY = 2,     /* issued under another vendor key */
  MACHINEDATA_LICENCE_BAD_SIGNATURE = 3, /* changed since it was signed */
  MACHINEDATA_LICENCE_OTHER_PRODUCT = 4,
  MACHINEDATA_LICENCE_EXPIRED = 5,
  MACHINEDATA_LICENCE_MACHINE_DIFFERS = 6, /* more groups differ than its tolerance allows */
  MACHINEDATA_LICENCE_CLOCK_SET_BACK = 7   /* the computer's clock is before the issue day */
};

/* The groups of machine facts, as bits of differing_groups. */
#define MACHINEDATA_LICENCE_GROUP_NETWORK_ADAPTER 1u
#define MACHINEDATA_LICENCE_GROUP_PROCESSOR 2u
#define MACHINEDATA_LICENCE_GROUP_WINDOWS 4u
#define MACHINEDATA_LICENCE_GROUP_DRIVE_C 8u

struct machinedata_licence_answer {
  int holds;                 /* 1 when the licence holds on this machine today */
  int reason;                /* enum machinedata_licence_reason */
  unsigned differing_groups; /* MACHINEDATA_LICENCE_GROUP_* bits, whatever the reason */
  unsigned long features;    /* bit n: feature n */
  int expires;               /* 1 when the licence has a last day */
  long days_left;            /* days after today that it still holds; below 0 when expired */
  unsigned long serial;
  char product[33]; /* the licence's product name, NUL-terminated */
};

/* Checks the licence text (as the customer pasted it: blanks, line breaks and a label may
   surround it) against the vendor's public key (X then Y, 32 bytes each: what
   `pasteline licence keygen` prints), the product (NULL: any) and this machine's facts today.
   Fills the answer and returns its holds. Shows nothing, allocates nothing of its own. */
int machinedata_check_licence(const char* licence_text, const unsigned char public_key[64],
                              const char* product, struct machinedata_licence_answer* answer);

#ifdef __cplusplus
}
#endif

#endif
