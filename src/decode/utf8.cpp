// The one UTF-8 reader of the receiving side.
#include "decode/utf8.h"

namespace machinedata {

// Decodes one multi-byte character: the lead byte fixes the length and the top bits, each
// continuation byte adds six more, and character is written only once every check has passed.
std::size_t ReadUtf8Sequence(std::string_view text, char32_t& character) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  // Indexed by length: a value that a shorter sequence could hold is overlong, so C0 80, which
  // gives 0, is refused.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  character = value;
  return length;
}

}  // namespace machinedata
