// The issuing terms as the command line and the website read them, and the record they make.
#include <gtest/gtest.h>

#include "issuing/licence_options.h"

namespace machinedata {
namespace {

// A list gives the numbers of the bits to set: "1,4" makes 0x2 | 0x10 = 0x12, and 31 is the
// highest number read. Blanks around a number are skipped, and a number given twice sets its bit
// once. A blank list means no features, but an empty place between or after commas is refused, and
// so is a 1 padded with zeros to eleven digits.
TEST(LicenceOptions, FeatureListsAreReadOrRefused) {
  struct Case {
    const char* text;
    bool read;
    uint32_t features;
  } const cases[] = {
      {"", true, 0},
      {"   ", true, 0},
      {"0", true, 0x1},
      {"1,4", true, 0x12},
      {" 0 , 31 ", true, 0x80000001u},
      {"3,3", true, 0x8},
      {"32", false, 0},
      {"1,,2", false, 0},
      {"1,", false, 0},
      {"-1", false, 0},
      {"1;2", false, 0},
      {"0x1", false, 0},
      {"00000000001", false, 0},
  };
  for (const Case& c : cases) {
    // Starting with every bit set shows that a blank list really writes 0 and does not just leave
    // the caller's value alone.
    uint32_t features = 0xFFFFFFFFu;
    EXPECT_EQ(ParseFeatureList(c.text, features), c.read) << "[" << c.text << "]";
    if (c.read) {
      EXPECT_EQ(features, c.features) << "[" << c.text << "]";
    }
  }
}

// Each case: the text and its groups' mask, or -1 when it is refused.
TEST(LicenceOptions, GroupListsAreReadOrRefused) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"  ", 0},
      {"network_adapter", 0x1},
      {"processor", 0x2},
      {"windows", 0x4},
      {"drive_c", 0x8},
      {" network_adapter , drive_c ", 0x9},
      {"windows,windows", 0x4},
      {"network_adapter,processor,windows,drive_c", 0xF},
      {"adapter", -1},
      {"Windows", -1},
      {"drive_c,", -1},
      {"drive_c;windows", -1},
      {"network adapter", -1},
  };
  for (const auto& [text, groups] : cases) {
    uint8_t read = 0xFF;
    // The call in the condition finishes before read is used, and read widens to int, so a refusal
    // gives -1, which no mask from 0 to 0xFF can equal.
    EXPECT_EQ(ParseGroupList(text, read) ? read : -1, groups) << "[" << text << "]";
  }
}

// The maximum itself is accepted and the next number refused. 4294967296 needs 33 bits, so where
// unsigned long has 32 it would wrap to 0 if the digits were added up without a check. Leading
// blanks and signs, which strtoul would take, are refused too.
TEST(LicenceOptions, WholeNumbersStayWithinTheirMaximum) {
  unsigned long value = 0;
  EXPECT_TRUE(ParseWholeNumber("4294967295", 0xFFFFFFFFul, value));
  EXPECT_EQ(value, 4294967295ul);
  EXPECT_FALSE(ParseWholeNumber("4294967296", 0xFFFFFFFFul, value));
  EXPECT_TRUE(ParseWholeNumber("4", 4, value));
  EXPECT_FALSE(ParseWholeNumber("5", 4, value));
  EXPECT_FALSE(ParseWholeNumber("", 4, value));
  EXPECT_FALSE(ParseWholeNumber(" 1", 4, value));
  EXPECT_FALSE(ParseWholeNumber("+1", 4, value));
}

constexpr char kLine[] = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
// kLine with another processor level (slot 4): the processor group alone differs.
constexpr char kOtherProcessor[] =
    "00-1A-2B-3C-4D-5E|0|2|587|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
// Dates are day numbers with 2000-01-01 as day 0: 9497 days lead to 2026-01-01, and the 151 days
// of January to May make 9648.
constexpr int32_t kToday = 9648;  // 2026-06-01

TEST(BuildLicenceRecord, MakesTheRecordOfItsTerms) {
  LicenceTerms terms;
  terms.product = "Acme Drawing Pro";
  terms.expires = "2027-12-31";
  terms.features = "0, 3";
  terms.tolerance = "2";
  // This is the largest 32-bit serial. It is also fixed because HashMachineGroups takes the serial
  // together with the machine line: two records with different serials could not be compared group
  // by group below.
  terms.serial = "4294967295";
  LicenceRecord record;
  ASSERT_EQ(BuildLicenceRecord(terms, kLine, kToday, record), LicenceTermError::kNone);
  EXPECT_EQ(record.Product(), "Acme Drawing Pro");
  EXPECT_EQ(record.expires, 10226);
  EXPECT_EQ(record.features, 0x9u);
  EXPECT_EQ(record.tolerance, 2);
  EXPECT_EQ(record.serial, 4294967295u);
  EXPECT_EQ(record.issued, kToday);
  EXPECT_EQ(record.key_id, 0);

  LicenceRecord other;
  ASSERT_EQ(BuildLicenceRecord(terms, kOtherProcessor, kToday, other), LicenceTermError::kNone);
  for (int group = 0; group < kGroupCount; ++group) {
    // Comparing two truth values checks both directions: the processor hash must change, and every
    // other group's hash must stay the same.
    EXPECT_EQ(record.group_hashes[group] != other.group_hashes[group], group == kGroupProcessor)
        << GroupKey(group);
  }
}

TEST(BuildLicenceRecord, TermsLeftOutTakeTheirDefaults) {
  LicenceTerms terms;
  terms.product = "P";
  LicenceRecord first, second;
  ASSERT_EQ(BuildLicenceRecord(terms, kLine, kToday, first), LicenceTermError::kNone);
  ASSERT_EQ(BuildLicenceRecord(terms, kLine, kToday, second), LicenceTermError::kNone);
  EXPECT_EQ(first.expires, 0);
  EXPECT_EQ(first.features, 0u);
  EXPECT_EQ(first.tolerance, 1);
  EXPECT_EQ(first.required_groups, 0);
  EXPECT_EQ(first.version, 2);
  // Both records come from the same terms, line and day, so the serial has to come from somewhere
  // else.
  EXPECT_NE(first.serial, second.serial) << "a random serial each time";
}

// The terms are checked in the order product, expiry, features, tolerance, serial, and the first
// bad one is reported. Rows with several bad terms pin that order: the "x" entries after the
// expected error would fail too if they were reached.
TEST(BuildLicenceRecord, NamesTheFirstTermThatDoesNotRead) {
  struct Case {
    const char* product;
    const char* expires;  // nullptr: left out
    const char* features;
    const char* tolerance;
    const char* serial;
    int32_t earliest_expiry;
    LicenceTermError error;
  } const cases[] = {
      {"", "x", "x", "x", "x", 1, LicenceTermError::kProduct},
      {"P", "2027-02-30", "x", "x", "x", 1, LicenceTermError::kExpires},
      {"P", "2000-01-01", "", nullptr, nullptr, 1, LicenceTermError::kExpires},
      {"P", "2000-01-02", "", nullptr, nullptr, 1, LicenceTermError::kNone},
      {"P", "2026-05-31", "", nullptr, nullptr, kToday, LicenceTermError::kExpires},
      {"P", "2026-06-01", "", nullptr, nullptr, kToday, LicenceTermError::kNone},
      {"P", nullptr, "32", "x", "x", 1, LicenceTermError::kFeatures},
      {"P", nullptr, "1", "5", "x", 1, LicenceTermError::kTolerance},
      {"P", nullptr, "1", "", "x", 1, LicenceTermError::kTolerance},
      {"P", nullptr, "1", "4", "4294967296", 1, LicenceTermError::kSerial},
      {"P", nullptr, "1", "0", "0", 1, LicenceTermError::kNone},
  };
  for (const Case& c : cases) {
    LicenceTerms terms;
    terms.product = c.product;
    if (c.expires != nullptr) terms.expires = c.expires;
    terms.features = c.features;
    // Left out and empty differ here: nullptr keeps the default tolerance, while "" is a given
    // value that does not read and ends in kTolerance.
    if (c.tolerance != nullptr) terms.tolerance = c.tolerance;
    if (c.serial != nullptr) terms.serial = c.serial;
    // The earliest expiry is itself allowed: with kToday, 2026-06-01 (9648) passes and 2026-05-31
    // (9647) is refused. With 1, 2000-01-01 is refused because its day number is 0, the value a
    // record without an expiry carries.
    terms.earliest_expiry = c.earliest_expiry;
    LicenceRecord record;
    EXPECT_EQ(BuildLicenceRecord(terms, kLine, kToday, record), c.error)
        << c.product << " " << (c.expires ? c.expires : "-") << " " << c.features;
  }
}

// Format 1 takes an empty list but reports kRequired for a named group instead of dropping it
// silently. In format 2, "windows,drive_c" gives 0x4 | 0x8 = 0xC.
TEST(BuildLicenceRecord, RequiredGroupsNeedFormatTwo) {
  struct Case {
    uint8_t format;
    const char* required;
    LicenceTermError error;
    uint8_t groups;
  } const cases[] = {
      {2, "windows,drive_c", LicenceTermError::kNone, 0xC}, {2, "", LicenceTermError::kNone, 0},
      {2, "drive", LicenceTermError::kRequired, 0},         {1, "", LicenceTermError::kNone, 0},
      {1, "windows", LicenceTermError::kRequired, 0},
  };
  for (const Case& c : cases) {
    LicenceTerms terms;
    terms.product = "P";
    terms.required = c.required;
    terms.format_version = c.format;
    LicenceRecord record;
    EXPECT_EQ(BuildLicenceRecord(terms, kLine, kToday, record), c.error)
        << int{c.format} << " [" << c.required << "]";
    // For refused rows the record is not looked at, so their groups column has no effect.
    if (c.error != LicenceTermError::kNone) continue;
    EXPECT_EQ(record.version, c.format);
    EXPECT_EQ(record.required_groups, c.groups);
  }
}

}  // namespace
}  // namespace machinedata
