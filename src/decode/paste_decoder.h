// Decoding a pasted text back into the machine line it was made from: the receiving side of the
// paste line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decode/escape_search.h"
#include "decode/machine_line_shape.h"

namespace machinedata {

enum class DecodeStatus {
  kDecoded,    // exactly one line
  kAmbiguous,  // several lines are equally likely, or the search stopped before it could tell
  kInvalid,    // no line; the error says why
};

// Texts longer than this are refused before they are looked at; a paste line is 220 characters.
constexpr std::size_t kMaxPastedBytes = 16 * 1024;

struct DecodeOptions {
  // Code pages tried after the merged 1250/1252 map, each on its own.
  std::vector<int> extra_code_pages;
  // Accept only lines with the machine line's shape; without it, any line the encoder could have
  // been given.
  bool require_machine_shape = true;
  SearchLimits limits;
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kInvalid;
  // The decoded line, or every reading of an ambiguous text.
  std::vector<std::string> lines;
  // The same lines, each split into its facts.
  std::vector<Reading> readings;
  // Why the text is invalid, or a note on an ambiguous one whose search was stopped.
  std::string error;
  DecodeError error_kind = DecodeError::kNone;
  bool search_complete = true;
  long search_steps = 0;
};

// A text as a web page receives it: UTF-8, the program's bytes turned into characters by a
// Windows code page. Line breaks and tabs never stand in the program's text (it escapes them), so
// those that a mail or chat program put in are dropped wherever they are; the frame is the first
// "#" followed by "x" and the character of byte 9C, up to the last "#", and whatever lies outside
// it (a label, quotes) is ignored. Positions in errors count the text without those characters.
DecodeResult DecodePastedText(std::string_view utf8_text, const DecodeOptions& options = {});

// The program's own bytes, as it put them on the clipboard; the same rules for line breaks, tabs
// and the frame.
DecodeResult DecodePastedBytes(std::string_view bytes, const DecodeOptions& options = {});

// "decoded", "ambiguous" or "invalid", as answers and the store write it.
const char* DecodeStatusName(DecodeStatus status);

}  // namespace machinedata
