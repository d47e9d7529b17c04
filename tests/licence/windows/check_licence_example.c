/* A vendor's program checking its licence: docs/sdk.md's example. Usage: check_licence_example
   LICENCE (built WITHOUT_LICENCE_CHECK, the same program without the check, for the size
   comparison). */
#include <stdio.h>

#include "machinedata_licence.h"

/* What `pasteline licence keygen` printed; PUBLIC_KEY_BYTES may give another key at build time. */
static const unsigned char kLicencePublicKey[64] = {
#ifdef PUBLIC_KEY_BYTES
    PUBLIC_KEY_BYTES
#else
    0x77, 0xF2, 0xAF, 0x2F, 0x1C, 0x6B, 0xF7, 0x5E, 0x8B, 0xBD, 0xE4, 0x81, 0x27, 0x04, 0x48, 0x57,
    0x46, 0x90, 0x59, 0x6C, 0xD8, 0x74, 0xE6, 0xD4, 0xE9, 0xB8, 0x83, 0x66, 0x6E, 0xEA, 0xEF, 0x23,
    0x38, 0x91, 0xF5, 0xD1, 0x06, 0x43, 0x31, 0x02, 0xED, 0x88, 0xD0, 0xAE, 0xFB, 0x2B, 0x29, 0x71,
    0xE3, 0x0D, 0x13, 0xE4, 0xFA, 0x57, 0x41, 0x2C, 0xFF, 0xB0, 0xD3, 0x06, 0x2C, 0x6C, 0x88, 0xD7,
#endif
};

int main(int argc, char** argv) {
  struct machinedata_licence_answer answer;
  if (argc != 2) {
    fputs("usage: check_licence_example LICENCE\n", stderr);
    return 2;
  }
#ifdef WITHOUT_LICENCE_CHECK
  (void)kLicencePublicKey;
  answer.holds = argv[1][0] != '\0';
  answer.features = 0;
  answer.reason = 0;
  answer.differing_groups = 0;
#else
  machinedata_check_licence(argv[1], kLicencePublicKey, "Fixture Product", &answer);
#endif
  if (!answer.holds) {
    printf("no licence for this machine (reason %d, groups differing %#x)\n", answer.reason,
           answer.differing_groups);
    return 1;
  }
  if (answer.differing_groups & MACHINEDATA_LICENCE_GROUP_WINDOWS) puts("Windows changed: fine");
  printf("licensed, features %#x\n", (unsigned)answer.features);
  return 0;
}
