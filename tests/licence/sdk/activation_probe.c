/* Calls machinedata_activate and machinedata_deactivate as a vendor's program would and prints
   every field of the answer, without a C runtime of its own: built by clang for Microsoft's
   target and linked by lld-link against machinedata_licence.lib, and by mingw against
   libmachinedata_licence.dll.a. Usage: activation_probe activate URL KEY PUBLIC_KEY PRODUCT
   [TIMEOUT_MS [FLAGS]] | deactivate URL KEY LICENCE [TIMEOUT_MS [FLAGS]] | repeat N URL KEY
   PUBLIC_KEY PRODUCT (N activations in a row, for make bench), PUBLIC_KEY in hex (X then Y). The
   licence buffer starts as "untouched", so a call that writes nothing shows it. */
#include <stddef.h>
#include <stdint.h>

#include "licence/machinedata_licence.h"
#include "probe_console.h"

/* The layout the header promises, as this compiler lays it out. */
typedef struct machinedata_activation_answer answer_t;
_Static_assert(sizeof(answer_t) == 128, "128 bytes");
_Static_assert(offsetof(answer_t, reason_code) == 8, "reason_code at 8");
_Static_assert(offsetof(answer_t, http_status) == 32, "http_status at 32");
_Static_assert(offsetof(answer_t, wait_seconds) == 48, "wait_seconds at 48");
_Static_assert(offsetof(answer_t, licence) == 64, "licence at 64");

static void put_field(const char* label, int32_t value) {
  put(label);
  put_signed(value);
}

/* One line of the answer, then the licence buffer on a line of its own. */
static void put_answer(const answer_t* answer, const char* licence) {
  put_field("outcome ", answer->outcome);
  put_field(" reason ", answer->reason);
  put(" code [");
  put(answer->reason_code);
  put("]");
  put_field(" status ", answer->http_status);
  put_field(" seat ", answer->seat);
  put_field(" used ", answer->seats_used);
  put_field(" total ", answer->seats_total);
  put_field(" wait ", answer->wait_seconds);
  put_field(" holds ", answer->licence.holds);
  put_field(" licence_reason ", answer->licence.reason);
  put(" product [");
  put(answer->licence.product);
  put("]\nlicence ");
  put(licence);
  put("\n");
}

static char licence[MACHINEDATA_ACTIVATION_LICENCE_SIZE] = "untouched";

static int run_probe(void) {
  char* words[9];
  answer_t answer;
  uint8_t key[64];
  int count = split_command_line(GetCommandLineA(), words, 9);
  int activating = count >= 6 && words_equal(words[1], "activate");
  int options_at = activating ? 6 : 5;
  if (count > options_at)
    machinedata_set_activation_options(
        read_number(words[options_at]),
        count > options_at + 1 ? (uint32_t)read_number(words[options_at + 1]) : 0u);
  if (activating && read_hex_key(words[4], key)) {
    machinedata_activate(words[2], words[3], key, words[5], licence, sizeof licence, &answer);
    put_answer(&answer, licence);
    return 0;
  }
  if (count == 7 && words_equal(words[1], "repeat") && read_hex_key(words[5], key)) {
    int32_t times = read_number(words[2]), i;
    for (i = 0; i < times; ++i)
      machinedata_activate(words[3], words[4], key, words[6], licence, sizeof licence, &answer);
    put_answer(&answer, licence);
    return 0;
  }
  if (count >= 5 && words_equal(words[1], "deactivate")) {
    machinedata_deactivate(words[2], words[3], words[4], &answer);
    put_answer(&answer, licence);
    return 0;
  }
  put("usage: activation_probe activate URL KEY PUBLIC_KEY PRODUCT [TIMEOUT_MS [FLAGS]]\n"
      "       | deactivate URL KEY LICENCE [TIMEOUT_MS [FLAGS]]\n"
      "       | repeat N URL KEY PUBLIC_KEY PRODUCT\n");
  return 2;
}
