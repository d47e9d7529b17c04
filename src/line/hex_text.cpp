// Bytes written as hexadecimal text.
#include "line/hex.h"

namespace machinedata {

// Writes bytes as hexadecimal by splitting each into its high and low four bits, so 0x3A gives
// "3", then "A". The array form reserves two characters a byte and appends through the single-byte
// one.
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

}  // namespace machinedata
