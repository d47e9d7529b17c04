// Reading UTF-8 strictly: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace machinedata {

// The length in bytes of the UTF-8 character at the start of the text, which it puts in character;
// 0 when the text is empty or does not start with a valid character.
std::size_t ReadUtf8Character(std::string_view text, char32_t& character);

inline std::size_t Utf8SequenceLength(std::string_view text) {
  char32_t ignored;
  return ReadUtf8Character(text, ignored);
}

}  // namespace machinedata
