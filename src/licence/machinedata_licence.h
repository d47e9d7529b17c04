/* Checking the vendor's licence on the machine the program runs on, and this machine's data as the
   dialog shows it: a C interface, callable from C, C++ and any language that calls a DLL's C
   functions. machinedata_licence.dll exports it (link its import library: machinedata_licence.lib
   for Microsoft's linker, libmachinedata_licence.dll.a for mingw), or, with mingw's linker only,
   the static library libmachinedata_licence.a with Windows' bcrypt and iphlpapi (from C or C++:
   it needs no C++ library).
   On 32-bit x86 every function is __stdcall and exported under its plain name, without "_" or
   "@bytes" (what Visual Basic, Delphi's stdcall and C#'s DllImport expect by default); on x86_64
   there is only one calling convention. Only fixed-width types and the caller's own memory cross
   the interface: nothing is allocated for the caller and nothing needs freeing. */
#ifndef MACHINEDATA_LICENCE_H
#define MACHINEDATA_LICENCE_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define MACHINEDATA_LICENCE_CALL __stdcall
#else
#define MACHINEDATA_LICENCE_CALL
#endif

/* This interface's version, (major << 16) | (minor << 8) | patch; machinedata_licence_version()
   gives the DLL's. */
#define MACHINEDATA_LICENCE_VERSION 0x010000u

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

/* 64 bytes, the same for every compiler and both widths: the offsets are those in the comments. */
struct machinedata_licence_answer {
  int32_t holds;             /*  0: 1 when the licence holds on this machine today */
  int32_t reason;            /*  4: enum machinedata_licence_reason */
  uint32_t differing_groups; /*  8: MACHINEDATA_LICENCE_GROUP_* bits, whatever the reason */
  uint32_t features;         /* 12: bit n: feature n */
  int32_t expires;           /* 16: 1 when the licence has a last day */
  int32_t days_left;         /* 20: days after today that it still holds; below 0 when expired */
  uint32_t serial;           /* 24 */
  char product[33];          /* 28: the licence's product name, NUL-terminated */
  char reserved[3];          /* 61: zero */
};

/* Checks the licence text (as the customer pasted it: blanks, line breaks and a label may
   surround it) against the vendor's public key (X then Y, 32 bytes each: what
   `pasteline licence keygen` prints), the product (NULL: any product; "" matches none: every
   licence that is read and signed answers MACHINEDATA_LICENCE_OTHER_PRODUCT) and this machine's
   facts today. Fills the answer and returns its holds. Shows nothing. */
int32_t MACHINEDATA_LICENCE_CALL
machinedata_check_licence(const char* licence_text, const uint8_t public_key[64],
                          const char* product, struct machinedata_licence_answer* answer);

/* The same check against a machine line given (as `pasteline facts` prints it) on a day given
   (days since 2000-01-01), gathering nothing: the same answer on every machine and every day. */
int32_t MACHINEDATA_LICENCE_CALL machinedata_check_licence_for_machine(
    const char* licence_text, const uint8_t public_key[64], const char* product,
    const char* machine_line, int32_t today, struct machinedata_licence_answer* answer);

/* This machine's data exactly as the dialog shows it and its Copy button copies it, for the
   customer to paste on the vendor's website. machinedata_paste_text gives the text as UTF-16, what
   the clipboard carries; machinedata_paste_bytes the program's own bytes, in the system's ANSI
   code page. Both take the caller's buffer and its size (UTF-16 units, bytes), and return the size
   the text needs with its terminating NUL: when that is more than `size`, nothing but an empty
   text (when size > 0) is written and the caller asks again with a buffer of that size. */
int32_t MACHINEDATA_LICENCE_CALL machinedata_paste_text(uint16_t* text, int32_t size);
int32_t MACHINEDATA_LICENCE_CALL machinedata_paste_bytes(char* bytes, int32_t size);

/* The DLL's (or static library's) version, as MACHINEDATA_LICENCE_VERSION. */
uint32_t MACHINEDATA_LICENCE_CALL machinedata_licence_version(void);

#ifdef __cplusplus
}
#endif

#endif
