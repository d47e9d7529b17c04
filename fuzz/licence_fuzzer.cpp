// libFuzzer target for the licence reader: any text is read, and checked against a fixed key and
// machine line. Besides the sanitizers' findings, a broken promise aborts: a licence that reads
// must read the same again from the one text this program writes for it, with its fields in range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_promise.h"
#include "issuing/licence_text_writer.h"
#include "issuing/signature_openssl.h"
#include "licence/licence_check.h"
#include "licence/licence_text.h"

namespace machinedata {
namespace {

void Require(bool condition, const char* promise) {
  if (!condition) BreakPromise("licence reader", promise);
}

PublicKey FixedKey() {
  PublicKey key;
  for (int i = 0; i < 64; ++i) key.xy[i] = static_cast<uint8_t>(i * 37 + 11);
  return key;
}

}  // namespace
}  // namespace machinedata

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace machinedata;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LicenceBytes licence;
  const LicenceTextError error = ReadLicenceText(text, licence);
  if (error == LicenceTextError::kNone) {
    Require(licence.payload_size == kPayloadHeaderSize + licence.record.product_length,
            "the payload is the header and the product");
    Require(
        licence.record.product_length >= 1 && licence.record.product_length <= kMaxProductLength,
        "the product's length is in range");
    Require(licence.record.tolerance <= kMaxTolerance, "the tolerance is in range");
    const std::string written =
        WriteLicenceText(licence.payload, licence.payload_size, licence.signature);
    LicenceBytes again;
    Require(ReadLicenceText(written, again) == LicenceTextError::kNone, "its own text reads");
    Require(
        std::string_view(reinterpret_cast<const char*>(again.payload), again.payload_size) ==
            std::string_view(reinterpret_cast<const char*>(licence.payload), licence.payload_size),
        "its own text gives the same payload");
    Require(std::string_view(reinterpret_cast<const char*>(again.signature), kSignatureSize) ==
                std::string_view(reinterpret_cast<const char*>(licence.signature), kSignatureSize),
            "its own text gives the same signature");
  } else {
    Require(*LicenceTextErrorMessage(error) != '\0', "every error has its reason");
  }
  static const PublicKey key = FixedKey();
  const LicenceCheck check =
      CheckLicence(text, key, VerifyP256SignatureWithOpenSsl, "", 9999,
                   "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|1.2.3.4|1.2.3.1");
  Require(check.read == (error == LicenceTextError::kNone), "the check reads as the reader does");
  Require(check.verdict != LicenceVerdict::kHolds, "nothing holds under a key no one signs with");
  return 0;
}
