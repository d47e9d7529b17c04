// Reading UTF-8 strictly: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace machinedata {

// ReadUtf8Character for a text that starts with a byte from 0x80 up.
std::size_t ReadUtf8Sequence(std::string_view text, char32_t& character);

// The length in bytes of the UTF-8 character at the start of the text, which it puts in character;
// 0 when the text is empty or does not start with a valid character.
inline std::size_t ReadUtf8Character(std::string_view text, char32_t& character) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x80) return ReadUtf8Sequence(text, character);
  character = lead;
  return 1;
}

inline std::size_t Utf8SequenceLength(std::string_view text) {
  char32_t ignored;
  return ReadUtf8Character(text, ignored);
}

}  // namespace machinedata
