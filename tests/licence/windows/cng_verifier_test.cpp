// Windows' own CNG against licences made by OpenSSL: the known-answer licence made with the
// openssl command line verifies, every single-bit change of its signed bytes and signature does
// not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "licence/licence_check.h"
#include "licence/licence_text.h"
#include "licence/public_key.h"
#include "licence/signature_cng.h"
#include "whole_file.h"

namespace machinedata {
namespace {

std::string FixtureFile(const char* name) {
  return WholeFile(std::string(LICENCE_FIXTURE_DIR) + "/" + name);
}

// Reads the key and licence afresh for each test. A failed ASSERT in SetUp keeps the test's body
// from running, so no test works on a half-read key or licence.
class CngVerifier : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReadPublicKeyPem(FixtureFile("vendor.pub"), key_));
    ASSERT_EQ(ReadLicenceText(FixtureFile("licence.txt"), licence_), LicenceTextError::kNone);
  }
  PublicKey key_;
  LicenceBytes licence_;
};

TEST_F(CngVerifier, VerifiesTheSignatureOpenSslMade) {
  EXPECT_TRUE(VerifyP256SignatureWithCng(Sha256Of(licence_.payload, licence_.payload_size),
                                         licence_.signature, key_));
}

// Walks the payload and signature as one run of bits. With a payload of 40 bytes, bit 319 is the
// last bit of payload[39] and bit 320 the first of signature[0].
TEST_F(CngVerifier, RefusesEverySingleBitChange) {
  int accepted = 0;
  for (std::size_t bit = 0; bit < (licence_.payload_size + kSignatureSize) * 8; ++bit) {
    // A fresh copy each time, so exactly one bit differs from the good licence.
    LicenceBytes changed = licence_;
    uint8_t* byte = bit / 8 < changed.payload_size
                        ? &changed.payload[bit / 8]
                        : &changed.signature[bit / 8 - changed.payload_size];
    *byte ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    if (VerifyP256SignatureWithCng(Sha256Of(changed.payload, changed.payload_size),
                                   changed.signature, key_)) {
      // Does not end the test, so every accepted bit gets reported.
      ADD_FAILURE() << "bit " << bit << " changed, still verified";
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, 0);
}

TEST_F(CngVerifier, ChecksTheKnownAnswerLicenceAgainstItsLine) {
  int32_t today = 0;
  // A fixed day keeps the result independent of the clock.
  ASSERT_TRUE(ParseDate("2027-06-01", today));
  const std::string line = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
  const LicenceCheck check = CheckLicence(
      FixtureFile("licence.txt"), key_, VerifyP256SignatureWithCng, "Fixture Product", today, line);
  EXPECT_EQ(check.verdict, LicenceVerdict::kHolds) << LicenceVerdictMessage(check.verdict);
  // Changes a copy, so the failure below comes from the key alone: digest and signature are those
  // that verify with key_.
  PublicKey other = key_;
  other.xy[63] ^= 1;  // no longer a point on the curve: the import fails, nothing verifies
  EXPECT_FALSE(VerifyP256SignatureWithCng(Sha256Of(licence_.payload, licence_.payload_size),
                                          licence_.signature, other));
}

}  // namespace
}  // namespace machinedata
