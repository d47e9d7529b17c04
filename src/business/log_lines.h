// The lines the website writes to the vendor's log (standard error): a line that repeats is
// written once a minute at most, its repeats counted and told in one line when the minute is over,
// so that a full disk refusing every request does not fill the log as well.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace machinedata::serve {

class LogLines {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(const std::string& line)>;

  explicit LogLines(Writer write, Clock::duration window = std::chrono::minutes(1))
      : write_(std::move(write)), window_(window) {}

  // Writes the line, or counts it when the same line was written less than a window ago. Any
  // line first tells the counts of the windows that are over: "... and 1,200 more like it in the
  // last minute".
  void Write(const std::string& line, Clock::time_point now = Clock::now());
  // Tells the repeats not yet told, as the server stops.
  void TellAll();

 private:
  struct Repeats {
    Clock::time_point since;
    long count = 0;
  };
  // Tells the counts of the windows over by then, or of all when everything is.
  void TellOver(Clock::time_point now, bool everything = false);

  Writer write_;
  const Clock::duration window_;
  std::mutex mutex_;
  std::map<std::string, Repeats> recent_;
};

// The website's own log, on standard error.
LogLines& VendorLog();

// "1,200".
std::string WithThousands(long number);

}  // namespace machinedata::serve
