// Hexadecimal digits in both cases, and the texts IsHex takes and refuses.
#include "line/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace machinedata {
namespace {

// Holds byte strings with their expected digits in both cases, which drive the encoder test. The
// other tests cover the parts around it: single digits, appending one byte to a text, and the
// check that a text is hexadecimal. The letter case is passed in each time and matters in both
// directions, for writing and for checking.
struct HexRow {
  std::vector<uint8_t> bytes;
  const char* upper;
  const char* lower;
};

const HexRow kRows[] = {
    {{}, "", ""},
    {{0x00}, "00", "00"},
    {{0x0F}, "0F", "0f"},
    {{0xA0}, "A0", "a0"},
    {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "001A2B3C4D5E", "001a2b3c4d5e"},
    {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789ABCDEF", "0123456789abcdef"},
    {{0xFF, 0x7F, 0x80}, "FF7F80", "ff7f80"},
};

TEST(Hex, EncodesBothCases) {
  for (const HexRow& row : kRows) {
    // For the empty row data() may be a null pointer with size 0, and the result must be an empty
    // text.
    EXPECT_EQ(EncodeHex(row.bytes.data(), row.bytes.size(), HexCase::kUpper), row.upper);
    EXPECT_EQ(EncodeHex(row.bytes.data(), row.bytes.size(), HexCase::kLower), row.lower);
  }
}

TEST(Hex, AppendsOneByte) {
  // The text starts non-empty to show that the digits are added after what is there.
  std::string text = "\\x";
  AppendHex(text, 0xE9, HexCase::kLower);
  EXPECT_EQ(text, "\\xe9");
  AppendHex(text, 0x0A, HexCase::kUpper);
  EXPECT_EQ(text, "\\xe90A");
}

TEST(Hex, DigitOfEachValue) {
  const char upper[] = "0123456789ABCDEF";
  const char lower[] = "0123456789abcdef";
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(HexDigit(value, HexCase::kUpper), upper[value]) << value;
    EXPECT_EQ(HexDigit(value, HexCase::kLower), lower[value]) << value;
  }
}

TEST(Hex, TellsHexTextOfALength) {
  struct Row {
    const char* text;
    std::size_t length;
    HexCase letter_case;
    bool is_hex;
  };
  // The length must match exactly: sixteen good digits are refused when 15 are asked for. An empty
  // text passes for length 0.
  const Row rows[] = {
      {"0123456789abcdef", 16, HexCase::kLower, true},
      {"0123456789ABCDEF", 16, HexCase::kUpper, true},
      {"0123456789ABCDEF", 16, HexCase::kLower, false},
      {"0123456789abcdef", 16, HexCase::kUpper, false},
      {"0123456789abcdef", 15, HexCase::kLower, false},
      {"0123456789abcdeg", 16, HexCase::kLower, false},
      {"", 0, HexCase::kLower, true},
      {"00 1", 4, HexCase::kLower, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(IsHex(row.text, row.length, row.letter_case), row.is_hex) << row.text;
}

}  // namespace
}  // namespace machinedata
