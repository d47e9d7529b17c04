// A pasted text as the website receives it: white space around the frame, Unicode characters
// from a Windows code page, and the bytes the program wrote behind them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/code_page.h"

namespace machinedata {

// The code pages a pasted text is read with unless the caller adds others: Polish and Western
// Windows. Every character the two share stands for the same byte in both.
constexpr int kDefaultCodePages[] = {1250, 1252};

// Unicode characters back to the bytes the program wrote: the reverse of one or more code-page
// tables merged.
class CharacterMap {
 public:
  CharacterMap() { indexed_bytes_.fill(-1); }

  // Builds the map of the given code pages; false with a reason when a code page cannot be read
  // or two of them give one character for different bytes.
  bool Build(const std::vector<int>& code_pages, std::string& error);

  // The byte behind the character, or -1 when none of the code pages gives it.
  int ByteOf(char32_t character) const;

  const std::vector<int>& code_pages() const { return code_pages_; }

 private:
  // The characters below U+0300 (most of every Latin code page) are looked up by index, the others
  // (dashes, quotes, the euro sign, other scripts) searched.
  static constexpr char32_t kIndexedCharacters = 0x300;

  std::vector<int> code_pages_;
  std::array<short, kIndexedCharacters> indexed_bytes_;  // -1 where no code page gives one
  std::vector<std::pair<char32_t, unsigned char>> searched_bytes_;  // sorted by character
};

// The default map (code pages 1250 and 1252), built once from the platform's library; null when
// it could not be built, with the reason in error.
const CharacterMap* DefaultCharacterMap(std::string& error);

// Decodes UTF-8 strictly (no overlong forms, surrogates or values beyond U+10FFFF); false with the
// reason when the text is not UTF-8.
bool DecodeUtf8(std::string_view text, std::vector<char32_t>& characters, std::string& error);

// Maps characters to bytes; false with an error naming the first character that the map has no
// byte for and its position (the first character's is first_position).
bool MapCharacters(std::u32string_view characters, const CharacterMap& map, std::string& bytes,
                   std::string& error, std::size_t first_position = 1);

// ASCII white space: the only thing ignored around the frame.
bool IsAsciiWhiteSpace(char32_t character);

// Finds the frame: the first and last characters that are not ASCII white space, which must both
// be "#" and be two different characters. Their indexes go to first and last; false with the
// reason otherwise.
bool LocateFrame(const std::vector<char32_t>& characters, std::size_t& first, std::size_t& last,
                 std::string& error);

}  // namespace machinedata
