// Resolving the marker escapes of a paste line by search: which runs of marker characters were
// escaped bytes and which were the characters themselves, decided by zlib's inflate.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_error.h"

namespace machinedata {

// The step bound is what keeps a hostile text near a millisecond; the clock is only a backstop,
// consulted from clock_after_steps on, so that a busy machine never cuts short the few dozen
// steps a real text needs.
struct SearchLimits {
  long max_steps = 4000;  // inflate calls, copies of an inflate state and checksum bytes checked
  long clock_after_steps = 1000;
  std::chrono::microseconds max_time{2000};
};

// Decides whether a decompressed line is one the receiving side accepts; why tells the fault.
using LineCheck = bool (*)(std::string_view line, std::string& why);

struct SearchOutcome {
  // The distinct lines of every valid reading at the best level, in the order found.
  std::vector<std::string> lines;
  // The best level: how many marker triples those readings take as literal characters.
  int level = -1;
  // False when a limit stopped the search before it had tried every reading of that level (or,
  // without lines, every reading at all).
  bool complete = true;
  long steps = 0;
  // Without lines: why the reading that got furthest into the text failed, and its kind.
  std::string failure;
  DecodeError failure_kind = DecodeError::kNone;
};

// Searches the readings of an escaped stream (the text between the frame's two "#", as bytes),
// most likely first: level 0 reads every possible triple as an escaped byte, each further level
// takes one more triple as three literal characters. A reading is valid when it is a zlib stream
// that inflates to at most 200 bytes, ends exactly at the end of the text with the right Adler-32,
// and the line passes the check. The search stops after the first level with a valid reading.
// first_position is where the escaped text begins in the pasted text (counted from 1), for the
// positions that failures name.
SearchOutcome SearchReadings(std::string_view escaped, std::size_t first_position, LineCheck check,
                             const SearchLimits& limits);

}  // namespace machinedata
