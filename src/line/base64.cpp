// Base64 both ways, one six-bit group at a time.
#include "line/base64.h"

namespace machinedata {
namespace {

// Converts between bytes and Base64 text held in strings. Both directions share one alphabet, in
// which a character's position is its six-bit value. The encoder takes three bytes at a time and
// pads the last group, while the decoder collects bits and emits a byte whenever eight are ready.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Searches the alphabet in order and returns the position, or -1 for a character outside it, "="
// included.
int Base64Value(char c) {
  for (int value = 0; value < 64; ++value) {
    if (kBase64Alphabet[value] == c) return value;
  }
  return -1;
}

}  // namespace

std::string EncodeBase64(const uint8_t* bytes, std::size_t count) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((count + 2) / 3 * 4);
  for (std::size_t i = 0; i < count; i += 3) {
    const std::size_t left = count - i;
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (left > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (left > 2) group |= uint32_t{bytes[i + 2]};
    text += kBase64Alphabet[group >> 18 & 63];
    text += kBase64Alphabet[group >> 12 & 63];
    text += left > 1 ? kBase64Alphabet[group >> 6 & 63] : '=';
    text += left > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  return text;
}

// Replaces what bytes held. On false it keeps the bytes decoded before the fault. Empty text
// succeeds with no bytes.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  uint32_t bits = 0;
  int bit_count = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // Once a "=" was seen, any further alphabet character makes the text invalid.
    if (value < 0 || padding > 0) return false;
    bits = bits << 6 | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      // "QQ==" brings 16 twice, so bits is 1040 with 12 bits; shifting right by 4 gives 65, "A",
      // and the 4 bits left are dropped.
      bit_count -= 8;
      bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  return padding <= 2 && (padding == 0 || text.size() % 4 == 0);
}

}  // namespace machinedata
