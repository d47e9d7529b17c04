/* Checking the vendor's licence on the machine the program runs on, and this machine's data as the
   dialog shows it: a C interface, callable from C, C++ and any language that calls a DLL's C
   functions. machinedata_licence.dll exports it (link its import library: machinedata_licence.lib
   for Microsoft's linker, libmachinedata_licence.dll.a for mingw), or, with mingw's linker only,
   the static library libmachinedata_licence.a with Windows' bcrypt, iphlpapi and winhttp (from C
   or C++: it needs no C++ library).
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

/* Activation from inside the program: machinedata_activate sends the vendor's activation key and
   this machine's text (machinedata_paste_text's, as UTF-8) to the site's /api/activate and checks
   the licence that comes back exactly as machinedata_check_licence does; only a licence that holds
   is written to licence_text, and only then is the outcome ACTIVATED (the machine took a new seat)
   or SAME_SEAT (it held one already: the licence is renewed). machinedata_deactivate gives this
   machine's seat back through /api/deactivate. Every other outcome leaves licence_text as it was.
   The site's URL is "https://HOST[:PORT][/FOLDER]"; "http://" only to a loopback address
   (127.0.0.0/8, [::1], localhost) unless MACHINEDATA_ACTIVATION_ALLOW_PLAIN_HTTP is set, so that
   a key never crosses a network in clear. HTTPS certificates are checked against Windows'
   certificate store, the system's proxy settings are used, no redirect is followed, and an answer
   longer than 64 KiB is refused unread. Both wait at most the timeout for each step (connecting,
   sending, each read): 15 s unless machinedata_set_activation_options says otherwise. */
enum machinedata_activation_outcome {
  MACHINEDATA_ACTIVATION_ACTIVATED = 0,   /* a new seat: the licence holds and is written */
  MACHINEDATA_ACTIVATION_SAME_SEAT = 1,   /* this machine's seat again: renewed, written */
  MACHINEDATA_ACTIVATION_SEATS_FULL = 2,  /* every seat held: seats_used of seats_total */
  MACHINEDATA_ACTIVATION_KEY_REFUSED = 3, /* reason: mistyped, unknown, replaced, suspended,
                                             expired; giving back: no seat here */
  MACHINEDATA_ACTIVATION_NO_MOVES_LEFT = 4,
  MACHINEDATA_ACTIVATION_THROTTLED = 5,        /* too many wrong keys: wait wait_seconds */
  MACHINEDATA_ACTIVATION_ACTIVATION_OFF = 6,   /* the site does not activate */
  MACHINEDATA_ACTIVATION_SITE_UNREACHABLE = 7, /* no answer: no connection, a timeout, a
                                                  certificate refused; offer the paste loop */
  MACHINEDATA_ACTIVATION_SITE_ERROR = 8,       /* an answer that is none of the above: status */
  MACHINEDATA_ACTIVATION_LICENCE_REFUSED = 9,  /* the licence that came back does not hold here
                                                  (licence says why); nothing written */
  MACHINEDATA_ACTIVATION_GIVEN_BACK = 10,      /* the seat is free again */
  MACHINEDATA_ACTIVATION_BAD_ARGUMENTS = 11    /* a pointer missing, a URL unreadable or plain
                                                  http to another host (reason_code "plain_http"),
                                                  licence_size too small; nothing sent */
};

/* The site's reason, also in reason_code as the site spelled it. */
enum machinedata_activation_reason {
  MACHINEDATA_ACTIVATION_REASON_NONE = 0,
  MACHINEDATA_ACTIVATION_REASON_KEY_MISTYPED = 1,
  MACHINEDATA_ACTIVATION_REASON_KEY_UNKNOWN = 2,
  MACHINEDATA_ACTIVATION_REASON_KEY_REPLACED = 3,
  MACHINEDATA_ACTIVATION_REASON_ENTITLEMENT_SUSPENDED = 4,
  MACHINEDATA_ACTIVATION_REASON_ENTITLEMENT_EXPIRED = 5,
  MACHINEDATA_ACTIVATION_REASON_KEY_THROTTLED = 6,
  MACHINEDATA_ACTIVATION_REASON_ACTIVATION_OFF = 7,
  MACHINEDATA_ACTIVATION_REASON_SEATS_USED = 8,
  MACHINEDATA_ACTIVATION_REASON_NO_MOVES_LEFT = 9,
  MACHINEDATA_ACTIVATION_REASON_NO_SEAT_HERE = 10,
  MACHINEDATA_ACTIVATION_REASON_OTHER = 11 /* one this library does not know: see reason_code */
};

/* machinedata_set_activation_options' flags. */
#define MACHINEDATA_ACTIVATION_ALLOW_PLAIN_HTTP 1u

/* A buffer of this many bytes holds any licence text with its NUL. */
#define MACHINEDATA_ACTIVATION_LICENCE_SIZE 4097

/* 128 bytes, the same for every compiler and both widths: the offsets are those in the comments. */
struct machinedata_activation_answer {
  int32_t outcome;      /*   0: enum machinedata_activation_outcome */
  int32_t reason;       /*   4: enum machinedata_activation_reason */
  char reason_code[24]; /*   8: the site's reason ([a-z0-9_]), NUL-terminated; "" when none */
  int32_t http_status;  /*  32: 0 when no answer came */
  int32_t seat;         /*  36: the seat given back, or taken when the site says; else 0 */
  int32_t seats_used;   /*  40: SEATS_FULL */
  int32_t seats_total;  /*  44: SEATS_FULL */
  int32_t wait_seconds; /*  48: THROTTLED */
  char reserved[12];    /*  52: zero */
  struct machinedata_licence_answer licence; /* 64: the check of the licence that came back */
};

/* Fills the answer and returns its outcome. licence_size: licence_text's bytes (at least the
   licence's length and its NUL: MACHINEDATA_ACTIVATION_LICENCE_SIZE always suffices). */
int32_t MACHINEDATA_LICENCE_CALL machinedata_activate(const char* site_url,
                                                      const char* activation_key,
                                                      const uint8_t public_key[64],
                                                      const char* product, char* licence_text,
                                                      int32_t licence_size,
                                                      struct machinedata_activation_answer* answer);

/* Gives the seat of this machine back. licence_text: the licence this machine holds; a text that
   is no licence is refused before anything is sent. It still holds until it expires (a lifetime
   bounds it). Returns GIVEN_BACK or another outcome. */
int32_t MACHINEDATA_LICENCE_CALL
machinedata_deactivate(const char* site_url, const char* activation_key, const char* licence_text,
                       struct machinedata_activation_answer* answer);

/* For every later call in the process: each step's timeout in milliseconds (0 or less: 15000)
   and MACHINEDATA_ACTIVATION_* flags. */
void MACHINEDATA_LICENCE_CALL machinedata_set_activation_options(int32_t timeout_ms,
                                                                 uint32_t flags);

/* The DLL's (or static library's) version, as MACHINEDATA_LICENCE_VERSION. */
uint32_t MACHINEDATA_LICENCE_CALL machinedata_licence_version(void);

#ifdef __cplusplus
}
#endif

#endif
