/* Calls every function of machinedata_licence.h and prints what they answer, without a C runtime
   of its own: built by clang for Microsoft's target and linked by lld-link against the DLL's
   import library, built by mingw against the static library, and built (LOAD_AT_RUN_TIME) to load
   the DLL with LoadLibrary and GetProcAddress. Usage: licence_sdk_probe version | paste |
   check KEY PRODUCT LICENCE | check-for-machine KEY PRODUCT LICENCE LINE DAY, where KEY is the
   public key's 64 bytes in hex, or "fixture" for the test fixture's key. */
#include <stddef.h>
#include <stdint.h>

#include "licence/machinedata_licence.h"
#include "probe_console.h"

PROBE_API void* LoadLibraryA(const char* name);
PROBE_API void* GetProcAddress(void* module, const char* name);

/* The layout the header promises, as this compiler lays it out. */
typedef struct machinedata_licence_answer answer_t;
_Static_assert(sizeof(answer_t) == 64, "64 bytes");
_Static_assert(offsetof(answer_t, differing_groups) == 8, "groups at 8");
_Static_assert(offsetof(answer_t, days_left) == 20, "days_left at 20");
_Static_assert(offsetof(answer_t, serial) == 24, "serial at 24");
_Static_assert(offsetof(answer_t, product) == 28, "product at 28");

static const uint8_t fixture_key[64] = {
    0x77, 0xF2, 0xAF, 0x2F, 0x1C, 0x6B, 0xF7, 0x5E, 0x8B, 0xBD, 0xE4, 0x81, 0x27, 0x04, 0x48, 0x57,
    0x46, 0x90, 0x59, 0x6C, 0xD8, 0x74, 0xE6, 0xD4, 0xE9, 0xB8, 0x83, 0x66, 0x6E, 0xEA, 0xEF, 0x23,
    0x38, 0x91, 0xF5, 0xD1, 0x06, 0x43, 0x31, 0x02, 0xED, 0x88, 0xD0, 0xAE, 0xFB, 0x2B, 0x29, 0x71,
    0xE3, 0x0D, 0x13, 0xE4, 0xFA, 0x57, 0x41, 0x2C, 0xFF, 0xB0, 0xD3, 0x06, 0x2C, 0x6C, 0x88, 0xD7,
};

#ifdef LOAD_AT_RUN_TIME
typedef int32_t(MACHINEDATA_LICENCE_CALL* check_function)(const char*, const uint8_t*, const char*,
                                                          answer_t*);
typedef int32_t(MACHINEDATA_LICENCE_CALL* check_for_machine_function)(const char*, const uint8_t*,
                                                                      const char*, const char*,
                                                                      int32_t, answer_t*);
typedef int32_t(MACHINEDATA_LICENCE_CALL* paste_text_function)(uint16_t*, int32_t);
typedef int32_t(MACHINEDATA_LICENCE_CALL* paste_bytes_function)(char*, int32_t);
typedef uint32_t(MACHINEDATA_LICENCE_CALL* version_function)(void);
static check_function check_licence;
static check_for_machine_function check_licence_for_machine;
static paste_text_function paste_text;
static paste_bytes_function paste_bytes;
static version_function licence_version;

static void* find_export(void* dll, const char* name) {
  void* found = GetProcAddress(dll, name);
  if (found == 0) ExitProcess(4);
  return found;
}

static void load_library(void) {
  void* dll = LoadLibraryA("machinedata_licence.dll");
  if (dll == 0) ExitProcess(3);
  check_licence = (check_function)find_export(dll, "machinedata_check_licence");
  check_licence_for_machine =
      (check_for_machine_function)find_export(dll, "machinedata_check_licence_for_machine");
  paste_text = (paste_text_function)find_export(dll, "machinedata_paste_text");
  paste_bytes = (paste_bytes_function)find_export(dll, "machinedata_paste_bytes");
  licence_version = (version_function)find_export(dll, "machinedata_licence_version");
}
#else
#define check_licence machinedata_check_licence
#define check_licence_for_machine machinedata_check_licence_for_machine
#define paste_text machinedata_paste_text
#define paste_bytes machinedata_paste_bytes
#define licence_version machinedata_licence_version
static void load_library(void) {}
#endif

static void put_hex_units(const void* units, int32_t count, int32_t unit_size) {
  const uint8_t* bytes = (const uint8_t*)units;
  char pair[3];
  int32_t i;
  pair[2] = '\0';
  for (i = 0; i < count * unit_size; ++i) {
    pair[0] = "0123456789abcdef"[bytes[i] >> 4];
    pair[1] = "0123456789abcdef"[bytes[i] & 15];
    put(pair);
  }
}

/* The lines check_licence_example prints for the same answer. */
static int put_example_answer(const answer_t* answer) {
  if (!answer->holds) {
    put("no licence for this machine (reason ");
    put_signed(answer->reason);
    put(", groups differing ");
    put_number(answer->differing_groups, 1);
    put(")\n");
    return 1;
  }
  if (answer->differing_groups & MACHINEDATA_LICENCE_GROUP_WINDOWS) put("Windows changed: fine\n");
  put("licensed, features ");
  put_number(answer->features, 1);
  put("\n");
  return 0;
}

enum number_form { SIGNED, HEX, UNSIGNED };

static void put_answer(const answer_t* answer) {
  const struct {
    const char* label;
    uint32_t value;
    enum number_form form;
  } fields[] = {
      {"holds ", (uint32_t)answer->holds, SIGNED},
      {" reason ", (uint32_t)answer->reason, SIGNED},
      {" groups ", answer->differing_groups, HEX},
      {" features ", answer->features, HEX},
      {" expires ", (uint32_t)answer->expires, SIGNED},
      {" days_left ", (uint32_t)answer->days_left, SIGNED},
      {" serial ", answer->serial, UNSIGNED},
  };
  unsigned i;
  for (i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    put(fields[i].label);
    if (fields[i].form == SIGNED)
      put_signed((int32_t)fields[i].value);
    else
      put_number(fields[i].value, fields[i].form == HEX);
  }
  put(" product ");
  put(answer->product);
  put("\n");
}

/* One form of the paste text, UTF-16 units (unit_size 2) or bytes (1), into the buffer. */
static int32_t paste_into(int32_t unit_size, void* buffer, int32_t size) {
  return unit_size == 2 ? paste_text((uint16_t*)buffer, size) : paste_bytes((char*)buffer, size);
}

/* The unit at `index` of a buffer of units of `unit_size` bytes. */
static uint32_t unit_at(const void* buffer, int32_t unit_size, int32_t index) {
  return unit_size == 2 ? ((const uint16_t*)buffer)[index] : ((const uint8_t*)buffer)[index];
}

/* Prints the form's size, what a buffer one unit short got ("emptied": an empty text, and nothing
   past it changed), and the text in hex. */
static void put_paste_form(const char* name, int32_t unit_size) {
  uint16_t buffer[512];
  int32_t needed = paste_into(unit_size, 0, 0), returned;
  buffer[0] = buffer[1] = 0x2A2A;
  returned = needed > 1 ? paste_into(unit_size, buffer, needed - 1) : -1;
  put(name);
  put(" needed ");
  put_signed(needed);
  put(" short ");
  put_signed(returned);
  put(unit_at(buffer, unit_size, 0) == 0 &&
              unit_at(buffer, unit_size, 1) == (unit_size == 2 ? 0x2A2Au : 0x2Au)
          ? " emptied\n"
          : " changed\n");
  returned = paste_into(unit_size, buffer, needed <= 512 ? needed : 512);
  put(name);
  put(" ");
  put_signed(returned);
  put(" ");
  put_hex_units(buffer, returned == needed ? returned - 1 : 0, unit_size);
  put("\n");
}

static void put_paste_text(void) {
  put_paste_form("bytes", 1);
  put_paste_form("unicode", 2);
}

/* The fixture's key, or 128 hex digits; 0 for anything else. */
static int read_key(const char* text, uint8_t key[64]) {
  int i;
  if (!words_equal(text, "fixture")) return read_hex_key(text, key);
  for (i = 0; i < 64; ++i) key[i] = fixture_key[i];
  return 1;
}

static int run_probe(void) {
  char* words[8];
  answer_t answer;
  uint8_t key[64];
  int count = split_command_line(GetCommandLineA(), words, 8);
  load_library();
  if (count == 2 && words_equal(words[1], "version")) {
    put_number(licence_version(), 1);
    put("\n");
    return 0;
  }
  if (count == 2 && words_equal(words[1], "paste")) {
    put_paste_text();
    return 0;
  }
  if (count == 5 && words_equal(words[1], "check") && read_key(words[2], key)) {
    check_licence(words[4], key, words[3], &answer);
    put_answer(&answer);
    return put_example_answer(&answer);
  }
  if (count == 7 && words_equal(words[1], "check-for-machine") && read_key(words[2], key)) {
    check_licence_for_machine(words[4], key, words[3], words[5], read_number(words[6]), &answer);
    put_answer(&answer);
    return put_example_answer(&answer);
  }
  put("usage: licence_sdk_probe version | paste | check KEY PRODUCT LICENCE\n"
      "       | check-for-machine KEY PRODUCT LICENCE LINE DAY\n");
  return 2;
}
