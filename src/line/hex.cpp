// Hexadecimal digits, upper or lower case.
#include "line/hex.h"

namespace machinedata {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

}  // namespace

char HexDigit(unsigned value, HexCase letter_case) {
  return (letter_case == HexCase::kUpper ? kUpperDigits : kLowerDigits)[value & 0x0F];
}

void AppendHex(std::string& text, uint8_t byte, HexCase letter_case) {
  text += HexDigit(byte >> 4, letter_case);
  text += HexDigit(byte & 0x0F, letter_case);
}

std::string EncodeHex(const uint8_t* bytes, std::size_t count, HexCase letter_case) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) AppendHex(text, bytes[i], letter_case);
  return text;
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
