// Fixed-width texts: store, trim and left-adjust treat only the space character as a blank.
#include "kit/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace machinedata {
namespace {

using namespace std::string_literals;

// Checks that a fixed-width text stays at its full width through storing and left-adjusting, and
// that the trim functions strip nothing but spaces. Storing replaces the whole text, so "ab" after
// "abcde" leaves no old letters behind.
TEST(FixedText, StoreCutsAtCapacityAndPadsWithBlanks) {
  FixedText<5> text("abcdefg");
  EXPECT_EQ(text.Chars(), "abcde");
  text.Store("ab");
  EXPECT_EQ(text.Chars(), "ab   ");
  text.Store("");
  EXPECT_EQ(text.Chars(), "     ");
}

TEST(FixedText, TrimRemovesOnlySpaces) {
  struct Case {
    std::string input;
    std::string trimmed;
  };
  // The s suffix keeps the NULs in the input; a plain literal would end at the first one.
  const Case cases[] = {
      {"  4  ", "4"}, {"     ", ""}, {"\0\0 "s, "\0\0"s}, {" \tx\t ", "\tx\t"}, {"a b", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.input), c.trimmed) << '[' << c.input << ']';
  }
  EXPECT_EQ(TrimTrailingBlanks("  x  "), "  x");
}

TEST(FixedText, LeftAdjustMovesLeadingBlanksToTheEnd) {
  FixedText<10> text("        -1");
  text.LeftAdjust();
  EXPECT_EQ(text.Chars(), "-1        ");
  // A leading NUL is not a blank, so nothing moves.
  FixedText<4> nul_first("\0 a "s);
  nul_first.LeftAdjust();
  EXPECT_EQ(nul_first.Chars(), "\0 a "s);
  FixedText<4> blank;
  blank.LeftAdjust();
  EXPECT_EQ(blank.Chars(), "    ");
}

}  // namespace
}  // namespace machinedata
