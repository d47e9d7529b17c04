// Activation keys: their shape, the OS generator's bits in them, the check character that tells
// every one-character change apart, and reading back through case, blanks, dashes and look-alikes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "business/activation_key.h"
#include "line/hex.h"

namespace machinedata::serve {
namespace {

// The alphabet written out here, not taken from the code under test.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

TEST(ActivationKey, NewKeysHaveTheShapeAndAreEachNew) {
  const std::regex shape("MDA-[0-9A-HJKMNP-TV-Z]{5}(-[0-9A-HJKMNP-TV-Z]{5}){4}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = NewActivationKey();
    ASSERT_TRUE(std::regex_match(key, shape)) << key;
    seen.insert(key.substr(4, 29));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(ActivationKey, EveryCharacterPositionTakesEveryValue) {
  // 120 random bits: over 2000 keys each of the 24 random positions shows (nearly) all 32 values.
  std::set<char> at[24];
  for (int i = 0; i < 2000; ++i) {
    std::string key = NewActivationKey();
    std::string squeezed;
    for (char c : key.substr(4)) {
      if (c != '-') squeezed += c;
    }
    for (int p = 0; p < 24; ++p) at[p].insert(squeezed[p]);
  }
  for (int p = 0; p < 24; ++p) EXPECT_GE(at[p].size(), 30u) << p;
}

TEST(ActivationKey, ReadsBackThroughCaseBlanksDashesAndLookAlikes) {
  // A key the test writes itself: its check character from the weights 1, 3, 5, ...
  const std::string body = "01AB1C0DEFGH1JKMNPQRSTVW";
  int sum = 0;
  for (int i = 0; i < 24; ++i) {
    sum += (2 * i + 1) * static_cast<int>(std::string(kAlphabet).find(body[i]));
  }
  const std::string written = "MDA-" + body.substr(0, 5) + "-" + body.substr(5, 5) + "-" +
                              body.substr(10, 5) + "-" + body.substr(15, 5) + "-" +
                              body.substr(20, 4) + kAlphabet[sum % 32];
  const struct {
    std::string typed;
    KeyText expected;
  } kCases[] = {
      {written, KeyText::kRead},
      {"  " + written + "\r\n", KeyText::kRead},
      {"mda-01ab1-c0def-gh1jk-mnpqr-stvw" + std::string(1, kAlphabet[sum % 32]), KeyText::kRead},
      {"MDA 0LAB I COD EFGHL JKMNP QRSTV W" + std::string(1, kAlphabet[sum % 32]), KeyText::kRead},
      {written.substr(4), KeyText::kRead},
      {"-" + written.substr(4) + "-", KeyText::kRead},
      {"", KeyText::kEmpty},
      {" - \t", KeyText::kEmpty},
      {written.substr(0, written.size() - 1), KeyText::kMistyped},
      {written + "0", KeyText::kMistyped},
      {"MDA-01AB1-C0DEF-GH1JK-MNPQR-STVWU", KeyText::kMistyped},
      {"MDB" + written.substr(3), KeyText::kMistyped},
      {written.substr(0, 10) + "!" + written.substr(11), KeyText::kMistyped},
  };
  for (const auto& c : kCases) {
    std::string canonical;
    EXPECT_EQ(ReadActivationKey(c.typed, canonical), c.expected) << c.typed;
    if (c.expected == KeyText::kRead) {
      EXPECT_EQ(canonical, written) << c.typed;
    }
  }
}

TEST(ActivationKey, EveryOneCharacterChangeIsToldApart) {
  for (int round = 0; round < 20; ++round) {
    const std::string key = NewActivationKey();
    std::string canonical;
    ASSERT_EQ(ReadActivationKey(key, canonical), KeyText::kRead) << key;
    for (std::size_t at = 4; at < key.size(); ++at) {
      if (key[at] == '-') continue;
      for (const char* c = kAlphabet; *c != '\0'; ++c) {
        if (*c == key[at]) continue;
        std::string changed = key;
        changed[at] = *c;
        std::string read;
        EXPECT_EQ(ReadActivationKey(changed, read), KeyText::kMistyped) << changed;
      }
    }
  }
}

TEST(ActivationKey, HashIsSha256OfTheWrittenKey) {
  // From the sha256sum command line.
  const std::string hash = ActivationKeyHash("MDA-00000-00000-00000-00000-00000");
  EXPECT_EQ(EncodeHex(reinterpret_cast<const uint8_t*>(hash.data()), hash.size(), HexCase::kLower),
            "3ed61b47070b4b7bee9ac0355a154537a9a76381573a92a4e32012dedb7cdcb6");
}

}  // namespace
}  // namespace machinedata::serve
