// The code-page tables from the platform's library, the merged reverse map, UTF-8 and the frame.
#include "decode/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/pasted_text.h"

namespace machinedata {
namespace {

// Checks the path from code page to frame from the bottom up: one page's table of byte to
// character, then the reverse map merged from several pages, then the UTF-8 reader and the search
// for the two "#". The helper here collects the bytes of a page that have no character of their
// own, and its two lists explain the cases the merged map must settle. The tests share no state:
// each reads its own tables and builds its own map.
std::vector<int> UndefinedBytes(int code_page) {
  CodePageTable table;
  EXPECT_EQ(ReadCodePage(code_page, table), CodePageStatus::kRead);
  std::vector<int> undefined;
  for (int value = 0; value < 256; ++value) {
    EXPECT_NE(table[value], kNoCharacter) << code_page << " " << value;
    // Only 80 to 9F can tell an undefined byte by its own number. Elsewhere a byte may rightly map
    // to itself, as FF does to U+00FF in 1252.
    bool c1 = value >= 0x80 && value <= 0x9F;
    if (c1 && table[value] == static_cast<char32_t>(value)) undefined.push_back(value);
  }
  return undefined;
}

// 81 and 90 are undefined in both pages, but 8D only in 1252: in 1250 it is the letter U+0164.
TEST(ReadCodePage, UndefinedBytesComeThroughAsC1Controls) {
  EXPECT_EQ(UndefinedBytes(1252), (std::vector<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
  EXPECT_EQ(UndefinedBytes(1250), (std::vector<int>{0x81, 0x83, 0x88, 0x90, 0x98}));
}

TEST(ReadCodePage, KnownCharacters) {
  struct Row {
    int code_page;
    int byte;
    char32_t character;
  };
  const Row rows[] = {
      {1252, 'x', U'x'},       {1252, 0x80, U'\u20AC'}, {1252, 0x9C, U'\u0153'},
      {1250, 0x9C, U'\u015B'}, {1250, 0xB3, U'\u0142'}, {1250, 0x80, U'\u20AC'},
      {1251, 0xC0, U'\u0410'}, {1250, 0x00, U'\0'},     {1252, 0xFF, U'\u00FF'},
  };
  for (const Row& row : rows) {
    CodePageTable table;
    ASSERT_EQ(ReadCodePage(row.code_page, table), CodePageStatus::kRead);
    EXPECT_EQ(table[row.byte], row.character) << row.code_page << " " << row.byte;
  }
  CodePageTable table;
  EXPECT_EQ(ReadCodePage(99999, table), CodePageStatus::kUnknown);
  // 0 must be refused like an unknown number, not taken as a request for some default page.
  EXPECT_EQ(ReadCodePage(0, table), CodePageStatus::kUnknown);
  // 932 exists but has characters of two bytes, which a table with one entry for each byte cannot
  // hold.
  EXPECT_EQ(ReadCodePage(932, table), CodePageStatus::kNotSingleByte);
}

TEST(CharacterMap, MergesThePolishAndWesternPagesWithoutConflict) {
  CharacterMap map;
  std::string error;
  // Two characters may share one byte, as U+0153 and U+015B share 9C. A conflict is one character
  // that would need two bytes.
  ASSERT_TRUE(map.Build({1250, 1252}, error)) << error;
  EXPECT_EQ(map.ByteOf(U'\u0153'), 0x9C);  // Western
  EXPECT_EQ(map.ByteOf(U'\u015B'), 0x9C);  // Polish
  EXPECT_EQ(map.ByteOf(U'\u0081'), 0x81);  // undefined in both
  EXPECT_EQ(map.ByteOf(U'\u008D'), 0x8D);  // undefined in Western only
  EXPECT_EQ(map.ByteOf(U'\u0164'), 0x8D);  // the Polish letter on the same byte
  EXPECT_EQ(map.ByteOf(U'#'), '#');
  // -1 lies outside 0 to 255, so a character in neither page cannot be taken for byte 0.
  EXPECT_EQ(map.ByteOf(U'\u0436'), -1);
  const CharacterMap* default_map = DefaultCharacterMap(error);
  ASSERT_NE(default_map, nullptr) << error;
  EXPECT_EQ(default_map->ByteOf(U'\u0142'), 0xB3);

  // Western and Cyrillic put the euro sign on different bytes.
  EXPECT_FALSE(map.Build({1252, 1251}, error));
  // The euro sign is 80 in 1252 and 88 in 1251, so it has no single byte to go back to; the error
  // must name it.
  EXPECT_NE(error.find("U+20AC"), std::string::npos) << error;
}

// Positions count from 1 and name the start of the bad sequence, not the place where it breaks:
// "a", E2, 82 is reported at byte 2, where the unfinished character begins.
TEST(DecodeUtf8, AcceptsUtf8AndNamesTheFirstBadByte) {
  struct Row {
    std::string text;
    std::vector<char32_t> characters;  // empty when not UTF-8
    const char* error;
  };
  const Row rows[] = {
      {"a#", {U'a', U'#'}, nullptr},
      {"\xc5\x9b\xe2\x82\xac\xf0\x9f\x98\x80", {U'\u015B', U'\u20AC', U'\U0001F600'}, nullptr},
      {"ab\x80", {}, "byte 3"},
      {"\xc0\xaf", {}, "byte 1"},          // overlong
      {"\xed\xa0\x80", {}, "byte 1"},      // surrogate
      {"\xf4\x90\x80\x80", {}, "byte 1"},  // beyond U+10FFFF
      {"a\xe2\x82", {}, "byte 2"},         // cut short
      {"\xff", {}, "byte 1"},
  };
  for (const Row& row : rows) {
    std::vector<char32_t> characters;
    std::string error;
    bool ok = DecodeUtf8(row.text, characters, error);
    EXPECT_EQ(ok, row.error == nullptr) << row.text;
    if (ok) {
      EXPECT_EQ(characters, row.characters);
    } else {
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
  }
}

// Both indexes are those of the "#" themselves. In the second row six white-space characters take
// 0 to 5, so the frame runs from 6 to 9 and keeps the blank at 8. "##" is a frame with nothing in
// it, but a lone "#" cannot be both ends.
TEST(LocateFrame, SkipsAsciiWhiteSpaceOutsideOnly) {
  struct Row {
    std::u32string text;
    bool found;
    std::size_t first;
    std::size_t last;
  };
  const Row rows[] = {
      {U"#ab#", true, 0, 3},   {U" \t\r\n\v\f#a #\n", true, 6, 9},
      {U"##", true, 0, 1},     {U"#", false, 0, 0},
      {U"", false, 0, 0},      {U"\u00A0#a#", false, 0, 0},
      {U"#a# x", false, 0, 0}, {U"a#b#", false, 0, 0},
  };
  for (const Row& row : rows) {
    std::vector<char32_t> characters(row.text.begin(), row.text.end());
    std::size_t first = 0;
    std::size_t last = 0;
    std::string error;
    EXPECT_EQ(LocateFrame(characters, first, last, error), row.found) << row.text.size();
    // The zeros in the rows without a frame are fillers; what a failed search leaves in the
    // indexes is not tested.
    if (row.found) {
      EXPECT_EQ(first, row.first);
      EXPECT_EQ(last, row.last);
    }
  }
}

}  // namespace
}  // namespace machinedata
