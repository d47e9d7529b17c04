/* What the SDK's probes share, without a C runtime: the few kernel32 functions they import,
   writing to standard output, and reading the command line's words, hex keys and numbers. */
#ifndef PROBE_CONSOLE_H
#define PROBE_CONSOLE_H

#include <stdint.h>

#define PROBE_API __declspec(dllimport) __stdcall
PROBE_API void* GetStdHandle(uint32_t which);
PROBE_API int32_t WriteFile(void* file, const void* bytes, uint32_t count, uint32_t* written,
                            void* overlapped);
PROBE_API char* GetCommandLineA(void);
PROBE_API void ExitProcess(uint32_t status);

static inline void put(const char* text) {
  uint32_t length = 0, written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle((uint32_t)-11), text, length, &written, 0);
}

/* Unsigned decimal, or hex with C's "%#x" form ("0" for zero, "0x..." otherwise). */
static inline void put_number(uint32_t value, int hex) {
  char digits[16];
  int at = 15;
  digits[at] = '\0';
  do {
    digits[--at] = "0123456789abcdef"[value % (hex ? 16 : 10)];
    value /= hex ? 16 : 10;
  } while (value != 0);
  if (hex && !(at == 14 && digits[14] == '0')) {
    digits[--at] = 'x';
    digits[--at] = '0';
  }
  put(digits + at);
}

static inline void put_signed(int32_t value) {
  if (value < 0) put("-");
  put_number(value < 0 ? 0u - (uint32_t)value : (uint32_t)value, 0);
}

/* The command line's words: blanks separate them, double quotes hold blanks inside one. Ends
   each word in place; returns their count, at most `limit`. */
static inline int split_command_line(char* line, char** words, int limit) {
  int count = 0;
  while (*line != '\0' && count < limit) {
    char* out;
    int quoted = 0;
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '\0') break;
    words[count++] = out = line;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
      if (*line == '"')
        quoted = !quoted;
      else
        *out++ = *line;
      ++line;
    }
    if (*line != '\0') ++line;
    *out = '\0';
  }
  return count;
}

static inline int words_equal(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

static inline int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

/* A public key as 128 hex digits (X then Y); 0 for anything else. */
static inline int read_hex_key(const char* text, uint8_t key[64]) {
  int i;
  for (i = 0; i < 64; ++i) {
    int high = hex_digit(text[2 * i]), low = high < 0 ? -1 : hex_digit(text[2 * i + 1]);
    if (low < 0) return 0;
    key[i] = (uint8_t)(high << 4 | low);
  }
  return text[128] == '\0';
}

/* The leading decimal digits as a number. */
static inline int32_t read_number(const char* text) {
  int32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

/* Each probe's work, which its entry point runs: mingw's main, or on Microsoft's target without a
   C runtime the entry point lld-link is given. A probe is one file: it includes this once. */
static int run_probe(void);
#ifdef __MINGW32__
int main(void) { return run_probe(); }
#else
void probe_start(void) { ExitProcess((uint32_t)run_probe()); }
#endif

#endif
