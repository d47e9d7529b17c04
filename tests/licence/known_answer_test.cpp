// A licence made outside this program (make_fixture.sh: the openssl command line and the layout
// by hand) reads, verifies and holds, and this program writes the same text for it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "issuing/public_key_text.h"
#include "licence/licence_check.h"
#include "licence/public_key.h"
#include "licence_test_support.h"

namespace machinedata {
namespace {

using testing_support::Day;
using testing_support::FixtureFile;

std::map<std::string, std::string> Expected() {
  std::map<std::string, std::string> fields;
  std::istringstream lines(FixtureFile("expected.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first blank divides name and value, so a value may hold blanks itself. A line
    // without a blank is stored whole as both, since npos + 1 is 0.
    const std::size_t blank = line.find(' ');
    fields[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return fields;
}

TEST(KnownAnswer, TheFixtureLicenceReadsVerifiesAndHolds) {
  // A copy that isn't const, because operator[] needs one. A name missing from the file gives "",
  // which then fails its comparison.
  auto expected = Expected();
  std::string text = FixtureFile("licence.txt");
  ASSERT_EQ(text.back(), '\n');
  // The newline belongs to the file and not to the licence, so it goes before the length is
  // compared and the text is read.
  text.pop_back();
  ASSERT_EQ(std::to_string(text.size()), expected["length"]);
  PublicKey key;
  ASSERT_TRUE(ReadPublicKeyPem(FixtureFile("vendor.pub"), key));
  EXPECT_EQ(std::to_string(KeyId(key)), expected["key_id"]);

  const LicenceCheck check = CheckLicence(text, key, VerifyP256SignatureWithOpenSsl,
                                          expected["product"], Day("2027-06-01"), expected["line"]);
  EXPECT_EQ(check.verdict, LicenceVerdict::kHolds) << LicenceVerdictMessage(check.verdict);
  EXPECT_EQ(check.differing_groups, 0u);
  // 29 days are left in June, and July to December have 184, which makes 213. The day of the check
  // itself isn't counted.
  EXPECT_EQ(check.days_left, 213);  // 2027-06-01 to 2027-12-31
  const LicenceRecord& record = check.record;
  EXPECT_EQ(record.Product(), expected["product"]);
  EXPECT_EQ(std::to_string(record.serial), expected["serial"]);
  EXPECT_EQ(FormatDate(record.issued).chars, expected["issued"]);
  EXPECT_EQ(FormatDate(record.expires).chars, expected["expires"]);
  // Features are bits: 0 and 5 set make 33.
  EXPECT_EQ(record.features, (1u << 0) | (1u << 5));
  EXPECT_EQ(std::to_string(record.tolerance), expected["tolerance"]);

  LicenceBytes licence;
  ASSERT_EQ(ReadLicenceText(text, licence), LicenceTextError::kNone);
  // Writing the bytes just read has to give the same text, character for character, so reading and
  // writing are held to one form.
  EXPECT_EQ(WriteLicenceText(licence.payload, licence.payload_size, licence.signature), text);
}

TEST(KnownAnswer, ThePublicKeyFileIsWrittenAsOpenSslWroteIt) {
  const std::string pem = FixtureFile("vendor.pub");
  PublicKey key;
  ASSERT_TRUE(ReadPublicKeyPem(pem, key));
  EXPECT_EQ(WritePublicKeyPem(key), pem);
  std::string changed = pem;
  // The first line takes 27 characters with its newline, so index 40 lies in the Base64 body.
  // Choosing between A and B makes sure that the character really changes.
  changed[40] = changed[40] == 'A' ? 'B' : 'A';
  PublicKey other;
  // Either outcome will do, a refusal or another point. Only reading the same key from the changed
  // text fails.
  EXPECT_TRUE(!ReadPublicKeyPem(changed, other) ||
              std::string(other.xy, other.xy + 64) != std::string(key.xy, key.xy + 64));
  // The frame is right, but AAAA decodes to just three zero bytes, far too few for a key.
  EXPECT_FALSE(
      ReadPublicKeyPem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", other));
  EXPECT_FALSE(ReadPublicKeyPem(FixtureFile("licence.txt"), other));
}

}  // namespace
}  // namespace machinedata
