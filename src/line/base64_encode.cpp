// Base64 written, three bytes to four characters.
#include "line/base64.h"

#include "line/base64_alphabet.h"

namespace machinedata {

// Writes bytes as padded Base64, packing up to three into a 24-bit group and reading it back as
// four six-bit indexes. One byte left over gives two characters and "==", two give three and "=".
// No bytes give an empty string.
std::string EncodeBase64(const uint8_t* bytes, std::size_t count) {
  std::string text;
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

}  // namespace machinedata
