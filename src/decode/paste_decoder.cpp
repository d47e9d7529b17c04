// Decoding pasted texts: locate the frame, turn characters into bytes, search the escapes.
#include "decode/paste_decoder.h"

#include <algorithm>

#include "decode/machine_line_shape.h"
#include "decode/pasted_text.h"
#include "line/paste_line.h"

namespace machinedata {
namespace {

bool IsMachineLine(std::string_view line, std::string& why) {
  MachineFacts facts;
  if (SplitMachineLine(line, facts, why)) return true;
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

DecodeResult Invalid(std::string error) {
  DecodeResult result;
  result.error = std::move(error);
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
  for (const std::string& escaped : candidates) {
    SearchOutcome outcome = SearchReadings(escaped, first_position, check, options.limits);
    result.search_steps += outcome.steps;
    result.search_complete = result.search_complete && outcome.complete;
    if (outcome.lines.empty()) {
      if (first_failure.empty()) first_failure = outcome.failure;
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
  } else if (result.lines.size() == 1 && result.search_complete) {
    result.status = DecodeStatus::kDecoded;
  } else {
    result.status = DecodeStatus::kAmbiguous;
    if (!result.search_complete) {
      result.error = "the search stopped at its limit; other readings may exist";
    }
  }
  return result;
}

// Finds the frame and the inside of it: characters [begin, end) of the pasted text.
bool FrameInside(const std::vector<char32_t>& characters, std::size_t& begin, std::size_t& end,
                 std::string& error) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!LocateFrame(characters, first, last, error)) return false;
  begin = first + 1;
  end = last;
  if (end - begin > kPasteLineWidth - 2) {
    error = "the text between the \"#\" has " + std::to_string(end - begin) +
            " characters; the program writes at most " + std::to_string(kPasteLineWidth - 2);
    return false;
  }
  if (end == begin) {
    error = "the text is an empty frame \"##\": the program could not encode its line";
    return false;
  }
  return true;
}

}  // namespace

DecodeResult DecodePastedText(std::string_view utf8_text, const DecodeOptions& options) {
  if (utf8_text.size() > kMaxPastedBytes) return Invalid("the text is too long to be a paste line");
  std::vector<char32_t> characters;
  std::string error;
  if (!DecodeUtf8(utf8_text, characters, error)) return Invalid(error);
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FrameInside(characters, begin, end, error)) return Invalid(error);

  const CharacterMap* default_map = DefaultCharacterMap(error);
  if (default_map == nullptr) return Invalid(error);
  std::vector<const CharacterMap*> maps = {default_map};
  std::vector<CharacterMap> extra_maps(options.extra_code_pages.size());
  for (std::size_t i = 0; i < extra_maps.size(); ++i) {
    if (!extra_maps[i].Build({options.extra_code_pages[i]}, error)) return Invalid(error);
    maps.push_back(&extra_maps[i]);
  }
  // Everything outside the frame is ASCII white space, which every map gives, so mapping the
  // whole text names positions as the user counts them.
  std::vector<std::string> candidates;
  std::string first_error;
  for (const CharacterMap* map : maps) {
    std::string bytes;
    if (!MapCharacters(characters, *map, bytes, error)) {
      if (first_error.empty()) first_error = error;
      continue;
    }
    bytes = bytes.substr(begin, end - begin);
    if (std::find(candidates.begin(), candidates.end(), bytes) == candidates.end()) {
      candidates.push_back(std::move(bytes));
    }
  }
  if (candidates.empty()) {
    for (int code_page : options.extra_code_pages) {
      first_error += ", nor in code page " + std::to_string(code_page);
    }
    return Invalid(first_error);
  }
  return SearchCandidates(candidates, begin + 1, options);
}

DecodeResult DecodePastedBytes(std::string_view bytes, const DecodeOptions& options) {
  if (bytes.size() > kMaxPastedBytes) return Invalid("the text is too long to be a paste line");
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<char32_t> characters(data, data + bytes.size());
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string error;
  if (!FrameInside(characters, begin, end, error)) return Invalid(error);
  return SearchCandidates({std::string(bytes.substr(begin, end - begin))}, begin + 1, options);
}

}  // namespace machinedata
