// Base64 read, one six-bit group at a time, into the caller's buffer.
#include "line/base64.h"

#include "line/base64_alphabet.h"

namespace machinedata {
namespace {

// Decodes Base64 into a buffer the caller owns, without allocating. Each character is looked up in
// the shared alphabet, its six bits join an accumulator, and a byte is stored once eight bits are
// there.
int Base64Value(char c) {
  for (int value = 0; value < 64; ++value) {
    if (kBase64Alphabet[value] == c) return value;
  }
  return -1;
}

}  // namespace

bool DecodeBase64(std::string_view text, uint8_t* bytes, std::size_t capacity, std::size_t& size) {
  size = 0;
  uint32_t bits = 0;
  int bit_count = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding > 0) return false;
    // Old bits may run off the top of the 32; at most six unread ones remain before each shift, so
    // none that matter are lost.
    bits = bits << 6 | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      // Tested only when a byte is ready, so text that fills the buffer exactly still succeeds.
      if (size == capacity) return false;
      bytes[size++] = static_cast<uint8_t>(bits >> bit_count);
    }
  }
  return padding <= 2 && (padding == 0 || text.size() % 4 == 0);
}

}  // namespace machinedata
