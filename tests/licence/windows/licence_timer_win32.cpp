// Times the licence check under Windows (make bench): the whole check over plain data against a
// bare BCryptVerifySignature of the same signature with the key already imported, in one run; the
// same check through machinedata_licence.dll's export when its path is given; and the check with
// this machine's facts gathered. Usage: licence_timer LICENCE.txt KEY.pub LINE [DLL]
#include <windows.h>
// bcrypt.h takes its types from windows.h.
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "licence/licence_check.h"
#include "licence/licence_on_this_machine.h"
#include "licence/machinedata_licence.h"
#include "licence/public_key.h"
#include "licence/signature_cng.h"
#include "whole_file.h"

namespace {

using namespace machinedata;

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

using CheckForMachine = int32_t(MACHINEDATA_LICENCE_CALL*)(const char*, const uint8_t*, const char*,
                                                           const char*, int32_t,
                                                           machinedata_licence_answer*);

// The best time of the DLL's check over the same plain data, in the same rounds as the others;
// below 0 when the DLL or its export cannot be had, or the licence does not hold there.
double BestDllCheck(const char* dll_path, const std::string& text, const PublicKey& key,
                    const std::string& line, int32_t today, int rounds, int per_round) {
  HMODULE dll = LoadLibraryA(dll_path);
  if (dll == nullptr) return -1;
  auto check = reinterpret_cast<CheckForMachine>(
      reinterpret_cast<void*>(GetProcAddress(dll, "machinedata_check_licence_for_machine")));
  double best = 1e9;
  machinedata_licence_answer answer;
  for (int round = 0; check != nullptr && round < rounds; ++round) {
    const double start = Now();
    for (int i = 0; i < per_round; ++i) {
      if (!check(text.c_str(), key.xy, nullptr, line.c_str(), today, &answer)) best = -1e9;
    }
    const double took = (Now() - start) / per_round;
    if (took < best) best = took;
  }
  FreeLibrary(dll);
  return check != nullptr && best > 0 ? best : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: licence_timer LICENCE.txt KEY.pub LINE [DLL]\n", stderr);
    return 2;
  }
  const std::string text = WholeFile(argv[1]);
  PublicKey key;
  LicenceBytes licence;
  if (!ReadPublicKeyPem(WholeFile(argv[2]), key) ||
      ReadLicenceText(text, licence) != LicenceTextError::kNone) {
    std::fputs("licence_timer: no key or no licence\n", stderr);
    return 2;
  }
  const std::string line = argv[3];
  int32_t today = 0;
  ParseDate("2027-06-01", today);
  if (CheckLicence(text, key, VerifyP256SignatureWithCng, "", today, line).verdict !=
      LicenceVerdict::kHolds) {
    std::fputs("licence_timer: the licence does not hold for the line\n", stderr);
    return 1;
  }

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE imported = nullptr;
  struct {
    BCRYPT_ECCKEY_BLOB header;
    UCHAR xy[64];
  } blob = {{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32}, {}};
  for (int i = 0; i < 64; ++i) blob.xy[i] = key.xy[i];
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                          reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0) != 0) {
    std::fputs("licence_timer: CNG refused the key\n", stderr);
    return 1;
  }
  Sha256Digest digest = Sha256Of(licence.payload, licence.payload_size);

  // Rounds taking turns, so that both see the same machine; the best round of each counts.
  constexpr int kRounds = 7, kPerRound = 200;
  double best_check = 1e9, best_bare = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double start = Now();
    for (int i = 0; i < kPerRound; ++i) {
      if (CheckLicence(text, key, VerifyP256SignatureWithCng, "", today, line).verdict !=
          LicenceVerdict::kHolds)
        return 1;
    }
    double check = (Now() - start) / kPerRound;
    start = Now();
    for (int i = 0; i < kPerRound; ++i) {
      if (BCryptVerifySignature(imported, nullptr, digest.data(), 32, licence.signature, 64, 0) !=
          0) {
        return 1;
      }
    }
    double bare = (Now() - start) / kPerRound;
    if (check < best_check) best_check = check;
    if (bare < best_bare) best_bare = bare;
  }
  BCryptDestroyKey(imported);
  BCryptCloseAlgorithmProvider(algorithm, 0);

  double best_machine = 1e9;
  for (int i = 0; i < 20; ++i) {
    const double start = Now();
    CheckLicenceOnThisMachine(text, key, "", today);
    const double took = Now() - start;
    if (took < best_machine) best_machine = took;
  }
  std::printf(
      "licence check %.1f us, bare BCryptVerifySignature %.1f us: ratio %.2f (goal: at most 1.5)\n",
      best_check * 1e6, best_bare * 1e6, best_check / best_bare);
  std::printf("facts gathered and licence checked: %.2f ms\n", best_machine * 1e3);
  if (argc == 5) {
    const double dll = BestDllCheck(argv[4], text, key, line, today, kRounds, kPerRound);
    if (dll < 0) {
      std::fputs("licence_timer: the DLL's check could not be had, or did not hold\n", stderr);
      return 1;
    }
    std::printf("the DLL's check %.1f us: ratio %.2f to the bare BCryptVerifySignature\n",
                dll * 1e6, dll / best_bare);
  }
  return 0;
}
