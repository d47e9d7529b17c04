// Hexadecimal digits, upper or lower case, and telling hexadecimal text: no strings made, for the
// programs that ship.
#include "line/hex.h"

namespace machinedata {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

}  // namespace

char HexDigit(unsigned value, HexCase letter_case) {
  return (letter_case == HexCase::kUpper ? kUpperDigits : kLowerDigits)[value & 0x0F];
}

bool IsHex(std::string_view text, std::size_t length, HexCase letter_case) {
  if (text.size() != length) return false;
  for (char c : text) {
    bool digit = false;
    for (unsigned value = 0; value < 16; ++value)
      digit = digit || c == HexDigit(value, letter_case);
    if (!digit) return false;
  }
  return true;
}

}  // namespace machinedata
