// The licence text: its shape, reading it back through what mail and people do to it, and a
// clear reason for every text that is not a licence.
#include "licence/licence_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <string>

#include "licence_test_support.h"

namespace machinedata {
namespace {

using testing_support::IssueSample;
using testing_support::NewSigningKey;

// A character's position here is its five-bit value, so A is 10 and Z is 31. The letters I, L, O
// and U are absent.
constexpr char kBase32ByHand[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

class LicenceText : public ::testing::Test {
 protected:
  // key_ must stay declared before text_, because members are initialised in that order and text_
  // is signed with key_. GoogleTest builds a new fixture object for each test, so each has its own
  // key and licence.
  SigningKey key_ = NewSigningKey();
  std::string text_ = IssueSample(key_);
};

TEST_F(LicenceText, IsThePrefixAndDashedGroupsOfFiveCrockfordCharacters) {
  EXPECT_TRUE(
      std::regex_match(text_, std::regex("MDL-([0-9A-HJKMNP-TV-Z]{5}-)*[0-9A-HJKMNP-TV-Z]{1,5}")))
      << text_;
  // 33 bytes of fields, "Sample", 64 of signature: 824 bits in 165 characters, 32 dashes.
  EXPECT_EQ(text_.size(), 4u + 165u + 32u);
}

// With the same 33 bytes of fields, 16 of product and 64 of signature make 904 bits, which take
// 181 characters. Those form 37 groups with 36 dashes, so with the prefix the text has 221
// characters.
TEST_F(LicenceText, FitsIn240CharactersForA16CharacterProductAndFourFeatures) {
  LicenceRecord record;
  ASSERT_TRUE(SetProduct(record, "Sixteen chars ok"));
  record.features = 0xF0000000u;
  record.expires = 10000;
  const std::string text = IssueLicenceText(record, key_);
  EXPECT_LE(text.size(), 240u) << text;
}

TEST_F(LicenceText, ReadsBackThroughLineBreaksLabelsQuotesAndCase) {
  LicenceBytes original;
  ASSERT_EQ(ReadLicenceText(text_, original), LicenceTextError::kNone);

  std::string lower = text_;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string broken;  // a mail program's line breaks, every 17 characters, with blanks around
  // Pieces of 17 characters do not line up with the groups of five, so breaks fall inside groups
  // as well as beside dashes. The last substr is simply shorter.
  for (std::size_t i = 0; i < text_.size(); i += 17) broken += text_.substr(i, 17) + " \r\n  ";
  std::string returns;  // carriage returns alone, as some programs end lines
  for (std::size_t i = 0; i < text_.size(); i += 23) returns += text_.substr(i, 23) + "\r";
  std::string undashed = text_;
  // The search starts after the first four characters so that the dash of "MDL-" stays; it belongs
  // to the prefix.
  undashed.erase(std::remove(undashed.begin() + 4, undashed.end(), '-'), undashed.end());
  std::string blanks = text_;  // the dashes typed as blanks
  std::replace(blanks.begin() + 4, blanks.end(), '-', ' ');
  std::string aliases = text_;  // Crockford's look-alikes, as a customer may type them
  for (char& c : aliases) c = c == '0' ? 'o' : c == '1' ? 'L' : c;

  // Words after the licence must not be read as more of it. "Regards" is a telling case, since
  // each of its letters is also a Base32 character and just blanks and line ends separate it from
  // the licence.
  const std::string variants[] = {
      lower,
      broken,
      returns,
      "Licence: " + text_,
      "Your licence key is \"" + text_ + "\". Thank you!",
      "'" + lower + "'",
      "\n\n   " + text_ + "   \n",
      "Licence:\n" + broken + "\nRegards, the vendor",
      undashed,
      aliases,
      blanks,
      text_ + ".",
      text_ + " " + text_,  // pasted twice: the first is read
      text_ + "\r\n" + text_,
      text_.substr(0, text_.size() / 2) + " " + text_.substr(text_.size() / 2),
  };
  for (const std::string& variant : variants) {
    LicenceBytes read;
    ASSERT_EQ(ReadLicenceText(variant, read), LicenceTextError::kNone) << variant;
    // Building strings from pointer ranges compares lengths as well as contents and does not stop
    // at a zero byte.
    EXPECT_EQ(std::string(read.payload, read.payload + read.payload_size),
              std::string(original.payload, original.payload + original.payload_size));
    EXPECT_EQ(std::string(read.signature, read.signature + 64),
              std::string(original.signature, original.signature + 64));
  }
}

TEST_F(LicenceText, EveryTextThatIsNoLicenceHasItsReason) {
  LicenceBytes read;
  ASSERT_EQ(ReadLicenceText(text_, read), LicenceTextError::kNone);
  // Makes a well-formed text around a changed payload while keeping the old signature. The version
  // is written first, so rewritten(0, 3) ends with version 3 and not the default 2. The case
  // rewritten(11, 0x14) still expects kNone, which shows that ReadLicenceText judges the shape and
  // fields and leaves the signature's match aside.
  auto rewritten = [&](std::size_t at, uint8_t value, uint8_t version = 2) {
    uint8_t payload[kMaxPayloadSize];
    std::copy(read.payload, read.payload + read.payload_size, payload);
    payload[0] = version;
    payload[at] = value;
    return WriteLicenceText(payload, read.payload_size, read.signature);
  };
  // The text's last character with its one unused bit set (825 bits for 824).
  std::string unused_bit = text_;
  const char* last = std::strchr(kBase32ByHand, unused_bit.back());
  ASSERT_NE(last, nullptr);
  // 164 characters carry 820 bits, so the last one holds the remaining four in its upper bits and
  // a 0 in its lowest. Setting that bit turns A (10) into B (11), for example, without changing a
  // byte of the licence.
  unused_bit.back() = kBase32ByHand[(last - kBase32ByHand) | 1];

  struct Case {
    std::string text;
    LicenceTextError error;
  };
  // Where a stray character stands decides the reason: a full stop halfway ends the licence early
  // and gives kCutShort, while a U or a non-ASCII byte there gives kNotBase32. Joined directly to
  // the end, a dash, a Q or even zeros give kTooLong. In byte 11 the low four bits are the
  // tolerance and the high four the required groups, so 0x14 is tolerance 4 with one group
  // required.
  const Case cases[] = {
      {"", LicenceTextError::kEmpty},
      {" \r\n\t ", LicenceTextError::kEmpty},
      {"hello, here is my machine", LicenceTextError::kNoPrefix},
      {"MDX" + text_.substr(3), LicenceTextError::kNoPrefix},
      {"MD L-" + text_.substr(4), LicenceTextError::kNoPrefix},
      {"MDL-", LicenceTextError::kCutShort},
      {text_.substr(0, text_.size() - 1), LicenceTextError::kCutShort},
      {text_.substr(0, 60), LicenceTextError::kCutShort},
      {text_.substr(0, text_.size() / 2) + "." + text_.substr(text_.size() / 2),
       LicenceTextError::kCutShort},
      {text_ + "-", LicenceTextError::kTooLong},
      {text_ + "\xC3\xA9", LicenceTextError::kTooLong},
      {text_ + "Q", LicenceTextError::kTooLong},
      {text_ + "-00000", LicenceTextError::kTooLong},
      {text_ + std::string(300, '0'), LicenceTextError::kTooLong},
      {std::string(5000, ' ') + text_, LicenceTextError::kTooLong},
      {rewritten(0, 3), LicenceTextError::kWrongVersion},
      {rewritten(0, 0), LicenceTextError::kWrongVersion},
      {text_.substr(0, 20) + "U" + text_.substr(21), LicenceTextError::kNotBase32},
      {text_.substr(0, 20) + "\xC3\xA9" + text_.substr(21), LicenceTextError::kNotBase32},
      {text_.substr(0, 20) + std::string(1, '\0') + text_.substr(21), LicenceTextError::kNotBase32},
      {unused_bit, LicenceTextError::kUnusedBitsSet},
      {rewritten(kPayloadHeaderSize - 1, 0), LicenceTextError::kBadField},
      {rewritten(kPayloadHeaderSize - 1, 40), LicenceTextError::kBadField},
      {rewritten(11, 5), LicenceTextError::kBadField},     // tolerance beyond the four groups
      {rewritten(11, 0xF5), LicenceTextError::kBadField},  // the same with every group required
      {rewritten(11, 5, 1), LicenceTextError::kBadField},
      {rewritten(11, 0x11, 1), LicenceTextError::kBadField},  // format 1 has no required groups
      {rewritten(11, 0x14), LicenceTextError::kNone},
      {rewritten(11, 0x04, 1), LicenceTextError::kNone},
      {rewritten(33, 0x07), LicenceTextError::kBadField},  // a control character in the product
  };
  for (const Case& c : cases) {
    LicenceBytes licence;
    EXPECT_EQ(ReadLicenceText(c.text, licence), c.error) << c.text;
    // The rows that expect kNone come through here too, so that value also needs a message that is
    // not empty.
    EXPECT_STRNE(LicenceTextErrorMessage(c.error), "");
  }
}

}  // namespace
}  // namespace machinedata
