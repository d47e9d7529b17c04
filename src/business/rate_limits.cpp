// Counting receipts and wrong passwords per client address.
#include "business/rate_limits.h"

#include <iterator>

namespace machinedata::serve {

bool ReceiptRateLimit::Allow(const std::string& address,
                             std::chrono::steady_clock::time_point now) {
  if (per_minute_ <= 0) return true;
  // Minutes are fixed steps of the clock, not counted from an address's first receipt. An address
  // can therefore use up its limit at the end of one minute and again at the start of the next.
  const std::int64_t minute =
      std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing here also keeps the map down to the addresses of a single minute.
  if (minute != minute_) {
    minute_ = minute;
    counts_.clear();
  }
  int& count = counts_[address];
  // A refused receipt is not counted. With a limit of 3 the count goes 1, 2, 3 and stays there.
  if (count >= per_minute_) return false;
  ++count;
  return true;
}

int FailedPasswordThrottle::WaitSeconds(const std::string& address,
                                        std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = failures_.find(address);
  // With no address limit CountFailure records no address, so nothing is found and the wait is 0.
  if (found == failures_.end() || found->second.count < per_minute_) return 0;
  const auto over = found->second.first + std::chrono::minutes(1);
  if (now >= over) {
    failures_.erase(found);
    return 0;
  }
  // Rounded up, so 200 ms left gives 1 and not 0, which would mean no wait.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

// Starts a new minute when the failures' one is over, then counts one more.
void FailedPasswordThrottle::Count(Failures& failures, std::chrono::steady_clock::time_point now) {
  // A count of 0 marks a fresh entry, whose first time is not set yet.
  if (failures.count == 0 || now - failures.first >= std::chrono::minutes(1)) {
    failures = {now, 0};
  }
  ++failures.count;
}

int FailedPasswordThrottle::SiteWaitSeconds(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The site's limit must be exceeded, not just reached: with 100, the 101st wrong password starts
  // the wait.
  if (site_per_minute_ <= 0 || site_.count <= site_per_minute_) return 0;
  const auto over = site_.first + std::chrono::minutes(1);
  if (now >= over) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

bool FailedPasswordThrottle::CountFailure(const std::string& address,
                                          std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the address limit is looked at, so the site's limit works without one.
  if (site_per_minute_ > 0) Count(site_, now);
  if (per_minute_ <= 0) return false;
  // Addresses whose minute is over are forgotten before the map grows large.
  if (failures_.size() >= 10000) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      it = now - it->second.first >= std::chrono::minutes(1) ? failures_.erase(it) : std::next(it);
    }
  }
  Failures& failures = failures_[address];
  Count(failures, now);
  // Equality makes this true once a minute: with a limit of 5 the fifth failure reports it, the
  // sixth does not.
  return failures.count == per_minute_;
}

}  // namespace machinedata::serve
