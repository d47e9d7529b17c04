// The kit's decimal fields ("(i10)", "(i15)") and its tolerant decimal reader.
#include "kit/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/kit_errors.h"
#include "line/machine_record.h"

namespace machinedata {
namespace {

// Checks writing integers into fixed-width slots and reading them back from text, together with
// the errors that both report. Errors are kept in state shared by the whole kit, so each case
// resets them before its call and looks at the count or the last error after it. The slot starts
// with old contents to show that all 200 characters are rewritten.
TEST(IntegerToString, RightAlignsInTheFieldAndBlanksTheRestOfTheSlot) {
  struct Case {
    int32_t value;
    const char* format;
    std::string field;
  };
  const Case cases[] = {
      {-25078, "(i10)", "    -25078"},     {-25078, "(i15)", "         -25078"},
      {8, "(i10)", "         8"},          {8, "(i15)", "              8"},
      {-1, "(i10)", "        -1"},         {-1, "(i15)", "             -1"},
      {0, "(i10)", "         0"},          {-2147483648, "(i15)", "    -2147483648"},
      {2147483647, "(i10)", "2147483647"}, {-999999999, "(i10)", "-999999999"},
  };
  for (const Case& c : cases) {
    ResetKitErrors();
    SlotText slot("previous contents");
    IntegerToString(c.value, slot, c.format);
    EXPECT_EQ(slot.Chars(), c.field + std::string(200 - c.field.size(), ' '))
        << c.value << ' ' << c.format;
    EXPECT_EQ(KitErrorCount(), 0);
  }
}

TEST(IntegerToString, ValueTooWideGivesAsterisksAndError18) {
  // Both values need 11 characters with the sign, one more than the field has. The smallest value
  // that fits is -999999999.
  for (int32_t value : {INT32_MIN, -1000000000}) {
    ResetKitErrors();
    SlotText slot;
    IntegerToString(value, slot, "(i10)");
    EXPECT_EQ(slot.Chars(), std::string(10, '*') + std::string(190, ' '));
    EXPECT_EQ(LastKitError().code, 18);
    EXPECT_STREQ(LastKitError().routine, "IntegerToString");
  }
}

TEST(IntegerToString, UnknownFormatBlanksTheSlotAndGivesError1102) {
  // Each format breaks the expected shape in one way, and the value 7 must not show up in the
  // slot.
  for (const char* format : {"", "i10", "(x10)", "(i)", "(i1a)", "(i10", "[i10]"}) {
    ResetKitErrors();
    SlotText slot("previous contents");
    IntegerToString(7, slot, format);
    EXPECT_EQ(slot.Chars(), std::string(200, ' ')) << format;
    EXPECT_EQ(KitErrorCount(), 1) << format;
    EXPECT_EQ(LastKitError().code, 1102) << format;
    EXPECT_STREQ(LastKitError().routine, "IntegerToString") << format;
  }
}

TEST(IStringToInteger, ReadsTheFirstNonBlankRun) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    int32_t value;
    bool fails;
  };
  // The whole run up to the next blank must be a number: " 42 x" gives 42, but a NUL or a dot
  // directly after the digits spoils it. A value beyond 32 bits fails too.
  const Case cases[] = {
      {"10", 10, false},
      {" 42 x", 42, false},
      {"-817", -817, false},
      {"+7", 7, false},
      {"-2147483648", -2147483648, false},
      {"2147483647", 2147483647, false},
      {"10\0"s, 0, true},
      {"1.", 0, true},
      {"   ", 0, true},
      {"", 0, true},
      {"-", 0, true},
      {"2147483648", 0, true},
  };
  for (const Case& c : cases) {
    ResetKitErrors();
    // The length is passed along, so the NUL in "10\0" reaches the reader. A failed read returns
    // 0, and only the error code tells it from a real zero.
    EXPECT_EQ(IStringToInteger(c.text.data(), static_cast<int32_t>(c.text.size())), c.value)
        << '[' << c.text << ']';
    EXPECT_EQ(LastKitError().code, c.fails ? kKitErrorNotANumber : kKitErrorNone)
        << '[' << c.text << ']';
  }
}

}  // namespace
}  // namespace machinedata
