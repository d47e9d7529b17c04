// Decimal fields for the machine record, and reading them back.
#include "kit/text_conversion.h"

#include <cstring>

#include "kit/fixed_text.h"
#include "kit/kit_errors.h"

namespace machinedata {
namespace {

// "(i10)" -> 10; 0 for any other form.
std::size_t FieldWidth(std::string_view format) {
  if (format.size() < 4 || format.front() != '(' || format.back() != ')') return 0;
  if (format[1] != 'i' && format[1] != 'I') return 0;
  std::size_t width = 0;
  // The substring drops "(i" and ")", so "(i10)" leaves "10". The shortest accepted form has one
  // digit, and a width of 0 is treated like a malformed format.
  for (char c : format.substr(2, format.size() - 3)) {
    // The width is tested before it is multiplied, so it can never pass 10009 and a long run of
    // digits cannot overflow.
    if (c < '0' || c > '9' || width > 1000) return 0;
    width = width * 10 + static_cast<std::size_t>(c - '0');
  }
  return width;
}

// The decimal form of a value: a minus sign before negative values, no leading zeros.
std::string_view DecimalForm(int32_t value, char (&digits)[12]) {
  // Negating in unsigned arithmetic also works for INT32_MIN, whose magnitude, 2147483648, does
  // not fit int32_t.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Digits are written backwards from the end. The longest form, "-2147483648", takes 11 of the 12
  // characters, and no NUL is added. The returned view points into the caller's buffer.
  char* end = digits + sizeof digits;
  char* first = end;
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  return std::string_view(first, static_cast<std::size_t>(end - first));
}

}  // namespace

void IntegerToString(int32_t value, char* destination, std::size_t capacity,
                     std::string_view format) {
  // Blanks go in first, so an unknown format leaves a blank field and a shorter number needs no
  // further padding.
  std::memset(destination, kBlank, capacity);
  std::size_t width = FieldWidth(format);
  if (width == 0) {
    RecordKitError(kKitErrorUnknownFormat, "IntegerToString");
    return;
  }
  if (width > capacity) width = capacity;
  char digit_buffer[12];
  std::string_view digits = DecimalForm(value, digit_buffer);
  // 12345 under "(i4)" gives "****": the field shows the overflow and no digits are cut off.
  if (digits.size() > width) {
    std::memset(destination, '*', width);
    RecordKitError(kKitErrorFieldOverflow, "IntegerToString");
    return;
  }
  // Right-aligned within the width, not the capacity: 42 under "(i5)" in 8 characters gives three
  // blanks, "42" and three blanks.
  std::memcpy(destination + (width - digits.size()), digits.data(), digits.size());
}

// Reads the first run of non-blank characters and ignores what follows the next blank, so "  42 7"
// gives 42. Blank text, a lone sign or a stray character in the run gives 0 with an error
// recorded, which tells it apart from a real 0.
int32_t IStringToInteger(const char* characters, int32_t count) {
  std::string_view text(characters, count > 0 ? static_cast<std::size_t>(count) : 0);
  std::size_t first = text.find_first_not_of(kBlank);
  if (first != std::string_view::npos) {
    std::string_view run = text.substr(first);
    run = run.substr(0, run.find(kBlank));
    bool negative = run.front() == '-';
    if (negative || run.front() == '+') run.remove_prefix(1);
    int64_t magnitude = 0;
    bool valid = !run.empty();
    for (char c : run) {
      // The magnitude is checked before another digit is added, so the 64-bit value cannot
      // overflow. The limit still lets 2147483648 through, which is valid after a minus sign; the
      // range test below refuses it without one.
      if (c < '0' || c > '9' || magnitude > INT64_C(2147483648)) {
        valid = false;
        break;
      }
      magnitude = magnitude * 10 + (c - '0');
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (valid && value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  }
  RecordKitError(kKitErrorNotANumber, "IStringToInteger");
  return 0;
}

}  // namespace machinedata
