// The log's repeated lines counted a window at a time.
#include "business/log_lines.h"

#include <cstdio>

namespace machinedata::serve {

// Writes the first of several equal lines at once and only counts the others in recent_, until
// TellOver writes the count and forgets the line. No timer runs: a count whose window is over
// waits for the next Write of any line, or for TellAll. Both hold mutex_ while TellOver walks the
// map.
std::string WithThousands(long number) {
  std::string digits = std::to_string(number);
  // Working from the right keeps the positions still to come valid: 1234567 gets commas at 4, then
  // at 1. For -123 the start is 1, which is not above 1, so no comma follows the sign.
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

void LogLines::TellOver(Clock::time_point now, bool everything) {
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (!everything && now - it->second.since < window_) {
      ++it;
      continue;
    }
    if (it->second.count > 0) {
      write_(it->first + " ... and " + WithThousands(it->second.count) +
             " more like it in the last minute");
    }
    it = recent_.erase(it);
  }
}

void LogLines::Write(const std::string& line, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the lookup: an entry whose window is over is erased here, so the same line is
  // then new and written again.
  TellOver(now);
  const auto [it, first] = recent_.try_emplace(line, Repeats{now, 0});
  if (first) {
    write_(line);
  } else {
    ++it->second.count;
  }
}

void LogLines::TellAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  TellOver(Clock::now(), true);
}

LogLines& VendorLog() {
  static LogLines log([](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
  return log;
}

}  // namespace machinedata::serve
