// The check: tolerance by groups, every single-bit change refused, and each reason a licence is
// refused for.
#include "licence/licence_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "licence/signature_verifier.h"
#include "licence_test_support.h"

namespace machinedata {
namespace {

using testing_support::Day;
using testing_support::IssueSample;
using testing_support::kSampleLine;
using testing_support::NewSigningKey;
using testing_support::SampleRecord;

// The P-256 group order, written out here rather than taken from the program.
constexpr uint8_t kOrderByHand[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// n - s, big-endian, as long subtraction.
void Negate(uint8_t* s) {
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int difference = kOrderByHand[i] - s[i] - borrow;
    borrow = difference < 0;
    s[i] = static_cast<uint8_t>(difference + (borrow ? 256 : 0));
  }
}

// Whether s is above n/2: 2s > n.
bool IsHighByHand(const uint8_t* s) {
  int carry = 0;
  uint8_t doubled[32];
  for (int i = 31; i >= 0; --i) {
    int value = s[i] * 2 + carry;
    doubled[i] = static_cast<uint8_t>(value & 0xFF);
    carry = value >> 8;
  }
  if (carry) return true;
  for (int i = 0; i < 32; ++i) {
    if (doubled[i] != kOrderByHand[i]) return doubled[i] > kOrderByHand[i];
  }
  return false;
}

const int32_t kInTheYear = Day("2026-06-01");

class LicenceCheckTest : public ::testing::Test {
 protected:
  SigningKey key_ = NewSigningKey();
};

// The sample line with the groups in `changed` (bit n: group n) changed, and its IP address,
// gateway and constant slot changed always: those are never bound.
std::string LineWithChangedGroups(unsigned changed) {
  const char* adapter = changed & 1 ? "00-1A-2B-3C-4D-5F" : "00-1A-2B-3C-4D-5E";
  const char* processor = changed & 2 ? "0|4|586|6|10" : "0|2|586|6|10";
  const char* windows = changed & 4 ? "1000" : "601";
  const char* drive = changed & 8 ? "2|305419896" : "2|-817";
  return std::string(adapter) + "|" + processor + "|" + windows + "|7|" + drive +
         "|10.0.0.138|10.0.0.1";
}

TEST_F(LicenceCheckTest, HoldsWhileAtMostToleranceGroupsDiffer) {
  for (int tolerance = 0; tolerance <= 2; ++tolerance) {
    const std::string text = IssueSample(key_, kSampleLine, tolerance);
    for (unsigned changed = 0; changed < 16; ++changed) {
      const LicenceCheck check = CheckLicence(text, key_.public_key, VerifyP256SignatureWithOpenSsl,
                                              "Sample", kInTheYear, LineWithChangedGroups(changed));
      const int count = __builtin_popcount(changed);
      EXPECT_EQ(check.differing_groups, changed) << "tolerance " << tolerance;
      EXPECT_EQ(check.verdict,
                count <= tolerance ? LicenceVerdict::kHolds : LicenceVerdict::kMachineDiffers)
          << "tolerance " << tolerance << ", groups changed " << changed;
    }
  }
}

TEST_F(LicenceCheckTest, EachBoundSlotBelongsToItsGroup) {
  // Slot by slot, which group a change of it shows in (slots 8, 11 and 12 in none).
  const std::string base[12] = {
      "00-1A-2B-3C-4D-5E", "0",          "2", "586", "6", "10", "601", "1", "2", "-817",
      "192.168.1.10",      "192.168.1.1"};
  const unsigned group_of_slot[12] = {1, 2, 2, 2, 2, 2, 4, 0, 8, 8, 0, 0};
  const std::string text = IssueSample(key_);
  for (int slot = 0; slot < 12; ++slot) {
    std::string line;
    for (int k = 0; k < 12; ++k) line += (k ? "|" : "") + (k == slot ? base[k] + "9" : base[k]);
    EXPECT_EQ(
        CheckLicence(text, key_.public_key, VerifyP256SignatureWithOpenSsl, "", kInTheYear, line)
            .differing_groups,
        group_of_slot[slot])
        << "slot " << slot + 1;
  }
}

TEST_F(LicenceCheckTest, EverySingleBitChangeIsRefused) {
  const std::string text = IssueSample(key_);
  LicenceBytes licence;
  ASSERT_EQ(ReadLicenceText(text, licence), LicenceTextError::kNone);
  ASSERT_EQ(CheckLicence(text, key_.public_key, VerifyP256SignatureWithOpenSsl, "", kInTheYear,
                         kSampleLine)
                .verdict,
            LicenceVerdict::kHolds);
  std::vector<uint8_t> bytes(licence.payload, licence.payload + licence.payload_size);
  bytes.insert(bytes.end(), licence.signature, licence.signature + kSignatureSize);
  int refused = 0;
  for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    std::vector<uint8_t> changed = bytes;
    changed[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    uint8_t signature[kSignatureSize];
    std::copy(changed.end() - kSignatureSize, changed.end(), signature);
    const std::string changed_text =
        WriteLicenceText(changed.data(), licence.payload_size, signature);
    const LicenceCheck check = CheckLicence(
        changed_text, key_.public_key, VerifyP256SignatureWithOpenSsl, "", kInTheYear, kSampleLine);
    EXPECT_NE(check.verdict, LicenceVerdict::kHolds) << "bit " << bit << " of " << changed_text;
    refused += check.verdict != LicenceVerdict::kHolds;
  }
  EXPECT_EQ(refused, static_cast<int>(bytes.size() * 8));
}

TEST_F(LicenceCheckTest, RefusesAnotherKeyAnotherProductAndPastItsExpiry) {
  const std::string text = IssueSample(key_);
  const SigningKey other_key = NewSigningKey();
  struct Case {
    const PublicKey* key;
    const char* product;
    const char* today;
    LicenceVerdict verdict;
    int32_t days_left;
  };
  const Case cases[] = {
      {&key_.public_key, "Sample", "2026-06-01", LicenceVerdict::kHolds, 213},
      {&key_.public_key, "", "2026-12-31", LicenceVerdict::kHolds, 0},
      {&key_.public_key, "Sample", "2027-01-01", LicenceVerdict::kExpired, -1},
      {&key_.public_key, "Other", "2026-06-01", LicenceVerdict::kOtherProduct, 213},
      {&key_.public_key, "sample", "2026-06-01", LicenceVerdict::kOtherProduct, 213},
      {&other_key.public_key, "Sample", "2026-06-01", LicenceVerdict::kOtherKey, 213},
  };
  for (const Case& c : cases) {
    const LicenceCheck check = CheckLicence(text, *c.key, VerifyP256SignatureWithOpenSsl, c.product,
                                            Day(c.today), kSampleLine);
    EXPECT_EQ(check.verdict, c.verdict) << c.product << " " << c.today;
    EXPECT_EQ(check.days_left, c.days_left) << c.today;
    EXPECT_TRUE(check.read);
    EXPECT_EQ(check.record.features, (1u << 2) | (1u << 7));
  }
  // Another key with the same id (the id says which key, it proves nothing): the signature fails.
  LicenceBytes licence;
  ASSERT_EQ(ReadLicenceText(IssueSample(other_key), licence), LicenceTextError::kNone);
  licence.payload[1] = static_cast<uint8_t>(KeyId(key_.public_key) >> 8);
  licence.payload[2] = static_cast<uint8_t>(KeyId(key_.public_key));
  EXPECT_EQ(CheckLicence(WriteLicenceText(licence.payload, licence.payload_size, licence.signature),
                         key_.public_key, VerifyP256SignatureWithOpenSsl, "Sample", kInTheYear,
                         kSampleLine)
                .verdict,
            LicenceVerdict::kBadSignature);
}

// The product must be the one asked for, whole: neither name may be the start of the other.
TEST_F(LicenceCheckTest, AProductThatOnlyBeginsLikeTheOneAskedForIsAnother) {
  const struct {
    const char* licensed;
    const char* asked;
    LicenceVerdict verdict;
  } cases[] = {
      {"Sample", "Sample", LicenceVerdict::kHolds},
      {"SamplePro", "Sample", LicenceVerdict::kOtherProduct},
      {"Sample ", "Sample", LicenceVerdict::kOtherProduct},
      {"Sample", "Sam", LicenceVerdict::kOtherProduct},
      {"Sample", "SamplePro", LicenceVerdict::kOtherProduct},
      {"S", "Sample", LicenceVerdict::kOtherProduct},
  };
  for (const auto& c : cases) {
    const std::string text = IssueSample(key_, kSampleLine, 1, c.licensed);
    const LicenceCheck check = CheckLicence(text, key_.public_key, VerifyP256SignatureWithOpenSsl,
                                            c.asked, kInTheYear, kSampleLine);
    EXPECT_EQ(check.verdict, c.verdict)
        << "licensed \"" << c.licensed << "\", asked \"" << c.asked << "\"";
  }
}

TEST_F(LicenceCheckTest, IssuesOnlyLowSAndRefusesTheHighSTwin) {
  for (int i = 0; i < 64; ++i) {
    LicenceBytes licence;
    ASSERT_EQ(ReadLicenceText(IssueSample(key_), licence), LicenceTextError::kNone);
    ASSERT_FALSE(IsHighByHand(licence.signature + 32)) << "licence " << i;
  }
  LicenceBytes licence;
  ASSERT_EQ(ReadLicenceText(IssueSample(key_), licence), LicenceTextError::kNone);
  Negate(licence.signature + 32);
  ASSERT_TRUE(IsHighByHand(licence.signature + 32));
  // The twin is a valid ECDSA signature of the same bytes; only the one-form rule refuses it.
  EXPECT_TRUE(VerifyP256SignatureWithOpenSsl(Sha256Of(licence.payload, licence.payload_size),
                                             licence.signature, key_.public_key));
  const std::string twin =
      WriteLicenceText(licence.payload, licence.payload_size, licence.signature);
  EXPECT_EQ(CheckLicence(twin, key_.public_key, VerifyP256SignatureWithOpenSsl, "Sample",
                         kInTheYear, kSampleLine)
                .verdict,
            LicenceVerdict::kBadSignature);
}

// Format 1 and 2 side by side: required groups refuse a change within the tolerance, and a clock
// set back more than a day before the issue day refuses a format 2 licence only.
TEST_F(LicenceCheckTest, FormatsOneAndTwoWithRequiredGroupsAndTheClock) {
  struct Case {
    uint8_t version;
    uint8_t required;
    int tolerance;
    unsigned changed;
    const char* today;  // the sample is issued 2026-01-01
    LicenceVerdict verdict;
  } const cases[] = {
      {1, 0, 1, 0, "2026-06-01", LicenceVerdict::kHolds},
      {1, 0, 1, 4, "2026-06-01", LicenceVerdict::kHolds},
      {1, 0, 1, 5, "2026-06-01", LicenceVerdict::kMachineDiffers},
      {1, 0, 1, 0, "2025-12-30", LicenceVerdict::kHolds},
      {1, 0, 1, 0, "2000-01-01", LicenceVerdict::kHolds},
      {2, 0, 1, 4, "2026-06-01", LicenceVerdict::kHolds},
      {2, 0x8, 1, 4, "2026-06-01", LicenceVerdict::kHolds},
      {2, 0x8, 1, 8, "2026-06-01", LicenceVerdict::kMachineDiffers},
      {2, 0x8, 4, 8, "2026-06-01", LicenceVerdict::kMachineDiffers},
      {2, 0x9, 2, 6, "2026-06-01", LicenceVerdict::kHolds},
      {2, 0x9, 2, 1, "2026-06-01", LicenceVerdict::kMachineDiffers},
      {2, 0xF, 4, 0, "2026-06-01", LicenceVerdict::kHolds},
      {2, 0, 1, 0, "2026-01-01", LicenceVerdict::kHolds},
      {2, 0, 1, 0, "2025-12-31", LicenceVerdict::kHolds},
      {2, 0, 1, 0, "2025-12-30", LicenceVerdict::kClockSetBack},
      {2, 0, 1, 0, "2000-01-01", LicenceVerdict::kClockSetBack},
      {2, 0x8, 1, 8, "2025-12-30", LicenceVerdict::kClockSetBack},
      {2, 0, 1, 0, "2027-01-01", LicenceVerdict::kExpired},
  };
  for (const Case& c : cases) {
    LicenceRecord record = SampleRecord(kSampleLine, c.tolerance);
    record.version = c.version;
    record.required_groups = c.required;
    const std::string text = IssueLicenceText(record, key_);
    const LicenceCheck check =
        CheckLicence(text, key_.public_key, VerifyP256SignatureWithOpenSsl, "Sample", Day(c.today),
                     LineWithChangedGroups(c.changed));
    EXPECT_EQ(check.verdict, c.verdict)
        << "format " << int{c.version} << ", required " << int{c.required} << ", changed "
        << c.changed << ", on " << c.today;
    EXPECT_EQ(check.differing_groups, c.changed);
    EXPECT_EQ(check.record.version, c.version);
    EXPECT_EQ(check.record.required_groups, c.required);
    EXPECT_EQ(check.record.tolerance, c.tolerance);
  }
}

// Both formats' texts have the same length for the same product.
TEST_F(LicenceCheckTest, FormatTwoKeepsTheTextsLength) {
  LicenceRecord first = SampleRecord(), second = SampleRecord();
  first.version = 1;
  second.required_groups = 0xF;
  EXPECT_EQ(IssueLicenceText(first, key_).size(), IssueLicenceText(second, key_).size());
}

TEST_F(LicenceCheckTest, ATextThatIsNoLicenceIsABadText) {
  const LicenceCheck check = CheckLicence(
      "MDL-05CE3", key_.public_key, VerifyP256SignatureWithOpenSsl, "", kInTheYear, kSampleLine);
  EXPECT_EQ(check.verdict, LicenceVerdict::kBadText);
  EXPECT_EQ(check.text_error, LicenceTextError::kCutShort);
  EXPECT_FALSE(check.read);
}

}  // namespace
}  // namespace machinedata
