// How often one client address may send receipts and wrong vendor passwords.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace machinedata::serve {

// Counts receipts per client address in whole minutes; 0 per minute means no limit.
class ReceiptRateLimit {
 public:
  explicit ReceiptRateLimit(int per_minute) : per_minute_(per_minute) {}

  // True when the address may send one more now, which is then counted.
  bool Allow(const std::string& address, std::chrono::steady_clock::time_point now);

 private:
  int per_minute_;
  std::mutex mutex_;
  std::int64_t minute_ = -1;
  std::map<std::string, int> counts_;  // in the current minute
};

// Wrong vendor passwords per client address: once an address has given `per_minute` of them
// within a minute of its first, it is refused until that minute is over. Beyond `site_per_minute`
// wrong ones from everyone within a minute, every further wrong one is told to wait too.
class FailedPasswordThrottle {
 public:
  explicit FailedPasswordThrottle(int per_minute, int site_per_minute = 0)
      : per_minute_(per_minute), site_per_minute_(site_per_minute) {}

  // The seconds the address must wait before it may try again; 0 when it may try now.
  int WaitSeconds(const std::string& address, std::chrono::steady_clock::time_point now);
  // Counts a wrong password; true when it is the one that reaches the limit.
  bool CountFailure(const std::string& address, std::chrono::steady_clock::time_point now);
  // The seconds until the site's minute is over once its wrong passwords have gone beyond the
  // site's limit; 0 while they have not.
  int SiteWaitSeconds(std::chrono::steady_clock::time_point now);

 private:
  struct Failures {
    std::chrono::steady_clock::time_point first;
    int count = 0;
  };
  static void Count(Failures& failures, std::chrono::steady_clock::time_point now);

  int per_minute_;
  int site_per_minute_;
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;
  Failures site_;
};

}  // namespace machinedata::serve
