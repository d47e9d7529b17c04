// Reading a pasted text: UTF-8, the frame, and the merged reverse code-page map.
#include "decode/pasted_text.h"

#include <algorithm>
#include <cstdio>

#include "decode/utf8.h"

namespace machinedata {
namespace {

// Turns a pasted text into characters, finds the "#" at both its ends, and turns characters back
// into bytes through a reverse code-page map. DecodePastedText runs DecodeUtf8 first and
// MapCharacters last, on the inside of the frame alone; LocateFrame serves when no "#" with the
// zlib header is found. A CharacterMap needs a successful Build before ByteOf can find anything:
// Build splits the characters between a directly indexed array and a sorted list, and ByteOf looks
// in the one that fits.
std::string CharacterName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

std::string CodePageList(const std::vector<int>& code_pages) {
  std::string list;
  for (std::size_t i = 0; i < code_pages.size(); ++i) {
    // Three pages read "1250, 1251 or 1252", two read "1250 or 1252".
    if (i > 0) list += i + 1 == code_pages.size() ? " or " : ", ";
    list += std::to_string(code_pages[i]);
  }
  return list;
}

}  // namespace

bool CharacterMap::Build(const std::vector<int>& code_pages, std::string& error) {
  code_pages_ = code_pages;
  // -1 marks a character without a byte. Both stores are emptied first and filled only after all
  // checks, so a failed Build leaves a map that finds nothing.
  indexed_bytes_.fill(-1);
  searched_bytes_.clear();
  std::vector<std::pair<char32_t, unsigned char>> bytes;
  for (int code_page : code_pages) {
    CodePageTable table;
    switch (ReadCodePage(code_page, table)) {
      case CodePageStatus::kRead:
        break;
      case CodePageStatus::kUnknown:
        error = "code page " + std::to_string(code_page) + " is not known here";
        return false;
      case CodePageStatus::kNotSingleByte:
        error = "code page " + std::to_string(code_page) + " is not a single-byte code page";
        return false;
    }
    for (int value = 0; value < 256; ++value) {
      if (table[value] != kNoCharacter) {
        bytes.emplace_back(table[value], static_cast<unsigned char>(value));
      }
    }
  }
  // Sorting by character, then byte, brings equal pairs together, and those on which the pages
  // agree shrink to one. Neighbours that still share a character must then differ in their byte,
  // which has no single way back.
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i].first == bytes[i - 1].first) {
      error = "code pages " + CodePageList(code_pages) + " give " + CharacterName(bytes[i].first) +
              " for different bytes";
      return false;
    }
  }
  for (const auto& [character, byte] : bytes) {
    if (character < kIndexedCharacters) {
      indexed_bytes_[character] = byte;
    } else {
      // Entries arrive in character order, which the binary search in ByteOf relies on.
      searched_bytes_.emplace_back(character, byte);
    }
  }
  return true;
}

int CharacterMap::ByteOf(char32_t character) const {
  if (character < kIndexedCharacters) return indexed_bytes_[character];
  // The '\0' only completes the pair; the comparison looks at the character alone.
  auto found = std::lower_bound(searched_bytes_.begin(), searched_bytes_.end(),
                                std::make_pair(character, '\0'),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
  // The search gives the first entry not below the character, which may be a larger one.
  if (found == searched_bytes_.end() || found->first != character) return -1;
  return found->second;
}

const CharacterMap* DefaultCharacterMap(std::string& error) {
  struct Built {
    CharacterMap map;
    std::string error;
    // Members are initialised in the order they are declared, so map and error must stand before
    // ok, whose initialiser uses both.
    bool ok = map.Build(
        std::vector<int>(std::begin(kDefaultCodePages), std::end(kDefaultCodePages)), error);
  };
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  // A failure is kept too, and later calls report the same error.
  static const Built built;
  error = built.error;
  return built.ok ? &built.map : nullptr;
}

bool DecodeUtf8(std::string_view text, std::vector<char32_t>& characters, std::string& error) {
  characters.clear();
  characters.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t character = 0;
    const std::size_t length = ReadUtf8Character(text.substr(i), character);
    // A length of 0 has to end the loop, since i would no longer advance.
    if (length == 0) {
      error = "the text is not UTF-8 (byte " + std::to_string(i + 1) + ")";
      return false;
    }
    characters.push_back(character);
    i += length;
  }
  return true;
}

bool MapCharacters(std::u32string_view characters, const CharacterMap& map, std::string& bytes,
                   std::string& error, std::size_t first_position) {
  // One byte for each character, so an index in bytes is also the index in the inside of the
  // frame.
  bytes.resize(characters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    int byte = map.ByteOf(characters[i]);
    if (byte < 0) {
      error = "character " + CharacterName(characters[i]) + " at position " +
              std::to_string(first_position + i) + " is in none of the code pages " +
              CodePageList(map.code_pages());
      return false;
    }
    bytes[i] = static_cast<char>(byte);
  }
  return true;
}

bool IsAsciiWhiteSpace(char32_t character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

bool LocateFrame(const std::vector<char32_t>& characters, std::size_t& first, std::size_t& last,
                 std::string& error) {
  first = 0;
  while (first < characters.size() && IsAsciiWhiteSpace(characters[first])) ++first;
  last = characters.size();
  while (last > first && IsAsciiWhiteSpace(characters[last - 1])) --last;
  if (first == last) {
    error = "the text is empty";
    return false;
  }
  // Until here last is one past the end; from here it is the closing character itself. For " #ab#
  // " first is 1 and last goes from 5 to 4.
  --last;
  if (characters[first] != '#') {
    error = "the text does not begin with \"#\" (position " + std::to_string(first + 1) + ")";
    return false;
  }
  // A lone "#" cannot both open and close the frame.
  if (characters[last] != '#' || last == first) {
    error = "the text does not end with \"#\" (position " + std::to_string(last + 1) + ")";
    return false;
  }
  return true;
}

}  // namespace machinedata
