// Licences issued and checked per second by pasteline's own code, in process (make bench): OpenSSL
// signing and verifying, with the text written and read and the machine groups hashed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "issuing/signature_openssl.h"
#include "issuing/vendor_key.h"
#include "licence/licence_check.h"

// Two timed loops, the second checking the texts the first one signed. Making the key is left out
// of both times.
int main() {
  using namespace machinedata;
  using Clock = std::chrono::steady_clock;
  const std::string line = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
  SigningKey key;
  if (!MakeSigningKey(key)) return 1;
  constexpr int kCount = 2000;

  std::vector<std::string> texts;
  // Room taken before the clock starts, so the vector's growth is not timed.
  texts.reserve(kCount);
  const Clock::time_point issue_start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    LicenceRecord record;
    SetProduct(record, "Benchmark");
    // Set before the groups are hashed, since the serial goes into the hashes, and different for
    // each licence.
    record.serial = static_cast<uint32_t>(i);
    HashMachineGroups(record.serial, line, record.group_hashes);
    texts.push_back(IssueLicenceText(record, key));
  }
  const double issue_seconds = std::chrono::duration<double>(Clock::now() - issue_start).count();

  int held = 0;
  const Clock::time_point check_start = Clock::now();
  for (const std::string& text : texts) {
    // Adds 1 for each licence that holds. The product and the line are the ones issued above.
    held +=
        CheckLicence(text, key.public_key, VerifyP256SignatureWithOpenSsl, "Benchmark", 9000, line)
            .verdict == LicenceVerdict::kHolds;
  }
  const double check_seconds = std::chrono::duration<double>(Clock::now() - check_start).count();
  // One licence that does not hold fails the run, and no rates are printed.
  if (held != kCount) {
    std::fprintf(stderr, "licence_bench: %d of %d licences held\n", held, kCount);
    return 1;
  }
  // The count over the seconds: 2000 licences in 0.5 s print as 4000 a second.
  std::printf("linux, in process: %.0f licences issued a second, %.0f checked a second\n",
              kCount / issue_seconds, kCount / check_seconds);
  return 0;
}
