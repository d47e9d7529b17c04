// Decoding pasted texts: locate the frame, turn characters into bytes, search the escapes.
#include "decode/paste_decoder.h"

#include <algorithm>

#include "decode/machine_line_shape.h"
#include "decode/pasted_text.h"
#include "kit/enum_words.h"
#include "line/paste_line.h"

namespace machinedata {
namespace {

bool IsMachineLine(std::string_view line, std::string& why) {
  if (HasMachineLineShape(line, why)) return true;
  why = "the text decompresses to a line that is not a machine line: " + why;
  return false;
}

// Any line the encoder can be given: at most 200 characters, no trailing blank (the encoder
// compresses the line without its trailing blanks).
bool IsEncodableLine(std::string_view line, std::string& why) {
  if (line.size() <= kMachineLineWidth && (line.empty() || line.back() != kBlank)) return true;
  why = "the text decompresses to a line the encoder never compresses";
  return false;
}

DecodeResult Invalid(DecodeError kind, std::string error) {
  DecodeResult result;
  result.error = std::move(error);
  result.error_kind = kind;
  return result;
}

// Decodes the bytes between the frame; several candidate byte texts (one per code-page map) are
// searched each, and their readings at the best level taken together.
DecodeResult SearchCandidates(const std::vector<std::string>& candidates,
                              std::size_t first_position, const DecodeOptions& options) {
  LineCheck check = options.require_machine_shape ? IsMachineLine : IsEncodableLine;
  DecodeResult result;
  int best_level = -1;
  std::string first_failure;
  DecodeError first_failure_kind = DecodeError::kNone;
  for (const std::string& escaped : candidates) {
    SearchOutcome outcome = SearchReadings(escaped, first_position, check, options.limits);
    result.search_steps += outcome.steps;
    result.search_complete = result.search_complete && outcome.complete;
    if (outcome.lines.empty()) {
      if (first_failure.empty()) {
        first_failure = outcome.failure;
        first_failure_kind = outcome.failure_kind;
      }
      continue;
    }
    if (best_level < 0 || outcome.level < best_level) {
      best_level = outcome.level;
      result.lines.clear();
    }
    if (outcome.level != best_level) continue;
    for (std::string& line : outcome.lines) {
      if (std::find(result.lines.begin(), result.lines.end(), line) == result.lines.end()) {
        result.lines.push_back(std::move(line));
      }
    }
  }
  if (result.lines.empty()) {
    result.status = DecodeStatus::kInvalid;
    result.error = first_failure;
    result.error_kind = first_failure_kind;
  } else if (result.lines.size() == 1 && result.search_complete) {
    result.status = DecodeStatus::kDecoded;
  } else {
    result.status = DecodeStatus::kAmbiguous;
    if (!result.search_complete) {
      result.error = "the search stopped at its limit; other readings may exist";
    }
  }
  result.readings = ReadingsOf(result.lines);
  return result;
}

void DropLineBreaksAndTabs(std::vector<char32_t>& characters) {
  const auto is_dropped = [](char32_t character) {
    return character == '\r' || character == '\n' || character == '\t';
  };
  characters.erase(std::remove_if(characters.begin(), characters.end(), is_dropped),
                   characters.end());
}

// The frame's start: the first "#" followed by "x" and a character that stands for byte 9C.
template <typename IsByte9C>
bool FindFrameStart(const std::vector<char32_t>& characters, IsByte9C is_byte_9c,
                    std::size_t& first) {
  for (first = 0; first + 2 < characters.size(); ++first) {
    if (characters[first] == '#' && characters[first + 1] == 'x' &&
        is_byte_9c(characters[first + 2])) {
      return true;
    }
  }
  return false;
}

// Finds the frame and the inside of it: characters [begin, end) of the text, whose line breaks
// and tabs are already dropped. Without the zlib header after a "#", the text must begin and end
// with "#" (white space aside) as the program writes it, so that the search can say what is wrong
// inside.
template <typename IsByte9C>
bool FrameInside(const std::vector<char32_t>& characters, IsByte9C is_byte_9c, std::size_t& begin,
                 std::size_t& end, DecodeError& kind, std::string& error) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (FindFrameStart(characters, is_byte_9c, first)) {
    last = characters.size() - 1;
    while (last > first + 2 && characters[last] != '#') --last;
    if (last == first + 2) {
      kind = DecodeError::kCutShort;
      error = "the text does not end with \"#\" after its start (position " +
              std::to_string(first + 1) + "): is it cut short?";
      return false;
    }
  } else if (!LocateFrame(characters, first, last, error)) {
    kind = first == last              ? DecodeError::kEmpty
           : characters[first] != '#' ? DecodeError::kNoPasteLine
                                      : DecodeError::kCutShort;
    return false;
  }
  begin = first + 1;
  end = last;
  if (end - begin > kPasteLineWidth - 2) {
    kind = DecodeError::kTooLong;
    error = "the text between the \"#\" has " + std::to_string(end - begin) +
            " characters; the program writes at most " + std::to_string(kPasteLineWidth - 2);
    return false;
  }
  if (end == begin) {
    kind = DecodeError::kEmptyFrame;
    error = "the text is an empty frame \"##\": the program could not encode its line";
    return false;
  }
  return true;
}

// The maps a text is read with: the merged 1250/1252 map first, then one for each extra code
// page.
class CharacterMaps {
 public:
  CharacterMaps() = default;
  CharacterMaps(const CharacterMaps&) = delete;
  CharacterMaps& operator=(const CharacterMaps&) = delete;

  bool Build(const std::vector<int>& extra_code_pages, std::string& error) {
    const CharacterMap* default_map = DefaultCharacterMap(error);
    if (default_map == nullptr) return false;
    extra_maps_.resize(extra_code_pages.size());
    maps_ = {default_map};
    for (std::size_t i = 0; i < extra_maps_.size(); ++i) {
      if (!extra_maps_[i].Build({extra_code_pages[i]}, error)) return false;
      maps_.push_back(&extra_maps_[i]);
    }
    return true;
  }

  bool AnyGivesByte9C(char32_t character) const {
    return std::any_of(maps_.begin(), maps_.end(), [character](const CharacterMap* map) {
      return map->ByteOf(character) == 0x9C;
    });
  }

  const std::vector<const CharacterMap*>& maps() const { return maps_; }

 private:
  std::vector<CharacterMap> extra_maps_;
  std::vector<const CharacterMap*> maps_;  // into extra_maps_, which never grows after Build
};

// The inside of the frame as bytes, once for each map that has a byte for every character and
// gives bytes no earlier map gave; when none does, the error names the first character the
// default map lacks and every extra code page. first_position is the inside's position in the
// text.
bool CandidateBytes(std::u32string_view inside, std::size_t first_position,
                    const CharacterMaps& maps, const DecodeOptions& options,
                    std::vector<std::string>& candidates, std::string& first_error) {
  first_error.clear();
  std::string error;
  for (const CharacterMap* map : maps.maps()) {
    std::string bytes;
    if (!MapCharacters(inside, *map, bytes, error, first_position)) {
      if (first_error.empty()) first_error = error;
      continue;
    }
    if (std::find(candidates.begin(), candidates.end(), bytes) == candidates.end()) {
      candidates.push_back(std::move(bytes));
    }
  }
  if (!candidates.empty()) return true;
  for (int code_page : options.extra_code_pages) {
    first_error += ", nor in code page " + std::to_string(code_page);
  }
  return false;
}

}  // namespace

DecodeResult DecodePastedText(std::string_view utf8_text, const DecodeOptions& options) {
  if (utf8_text.size() > kMaxPastedBytes) {
    return Invalid(DecodeError::kTooLong, "the text is too long to be a paste line");
  }
  std::vector<char32_t> characters;
  std::string error;
  if (!DecodeUtf8(utf8_text, characters, error)) {
    return Invalid(DecodeError::kNotProgramText, error);
  }
  DropLineBreaksAndTabs(characters);
  CharacterMaps maps;
  if (!maps.Build(options.extra_code_pages, error)) {
    return Invalid(DecodeError::kDecoderFault, error);
  }
  const auto is_byte_9c = [&maps](char32_t character) { return maps.AnyGivesByte9C(character); };
  std::size_t begin = 0;
  std::size_t end = 0;
  DecodeError kind = DecodeError::kNone;
  if (!FrameInside(characters, is_byte_9c, begin, end, kind, error)) return Invalid(kind, error);

  // Only the inside is mapped: a label around the frame may hold any character. Positions are
  // still counted from the start of the text.
  const std::u32string_view inside(characters.data() + begin, end - begin);
  std::vector<std::string> candidates;
  if (!CandidateBytes(inside, begin + 1, maps, options, candidates, error)) {
    return Invalid(DecodeError::kNotProgramText, error);
  }
  return SearchCandidates(candidates, begin + 1, options);
}

DecodeResult DecodePastedBytes(std::string_view bytes, const DecodeOptions& options) {
  if (bytes.size() > kMaxPastedBytes) {
    return Invalid(DecodeError::kTooLong, "the text is too long to be a paste line");
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<char32_t> characters(data, data + bytes.size());
  DropLineBreaksAndTabs(characters);
  const auto is_byte_9c = [](char32_t character) { return character == 0x9C; };
  std::size_t begin = 0;
  std::size_t end = 0;
  DecodeError kind = DecodeError::kNone;
  std::string error;
  if (!FrameInside(characters, is_byte_9c, begin, end, kind, error)) return Invalid(kind, error);
  return SearchCandidates({std::string(characters.begin() + begin, characters.begin() + end)},
                          begin + 1, options);
}

const char* DecodeStatusName(DecodeStatus status) {
  constexpr const char* kNames[] = {"decoded", "ambiguous", "invalid"};
  static_assert(CoversUpTo(kNames, DecodeStatus::kInvalid));
  return WordOf(kNames, status, "invalid");
}

}  // namespace machinedata
