/* The few declarations of Microsoft's C runtime header that the SDK's example uses, over
   msvcrt.dll: the Wine suite's stand-in for a Developer Command Prompt's headers (CPATH), so that
   the zip's README's commands for Microsoft's target run as written (tests/wine/test_sdk_zip.sh).
 */
#ifndef MSVC_RUNTIME_STDIO_H
#define MSVC_RUNTIME_STDIO_H

typedef struct {
  char* ptr;
  int count;
  char* base;
  int flags;
  int file;
  int charbuf;
  int bufsiz;
  char* tmpfname;
} FILE;

__declspec(dllimport) FILE* __iob_func(void);
#define stderr (&__iob_func()[2])

__declspec(dllimport) int printf(const char* format, ...);
__declspec(dllimport) int puts(const char* text);
__declspec(dllimport) int fputs(const char* text, FILE* file);
__declspec(dllimport) unsigned long long fwrite(const void* bytes, unsigned long long size,
                                                unsigned long long count, FILE* file);

#endif
