// Counting receipts, wrong passwords and wrong activation keys.
#include "business/rate_limits.h"

#include <algorithm>
#include <iterator>

#include "http/networks.h"

namespace machinedata::serve {

// Keeps counts in memory per address and compares them with limits over one minute, the caller
// passing in the time. Receipts share minutes cut by the clock, while a throttle's minute starts
// at the first wrong try. For the throttles, asking for the wait counts nothing; a wrong password
// or key has to be reported separately afterwards. Public methods lock their object's mutex before
// touching counts, and the private helpers rely on that lock.
bool ReceiptRateLimit::Allow(const std::string& address,
                             std::chrono::steady_clock::time_point now) {
  if (per_minute_ <= 0) return true;
  const std::int64_t minute =
      std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(mutex_);
  // A new minute ends every address's count together, which also keeps the map to the addresses of
  // a single minute.
  if (minute != minute_) {
    minute_ = minute;
    counts_.clear();
  }
  int& count = counts_[address];
  if (count >= per_minute_) return false;
  ++count;
  return true;
}

int FailedPasswordThrottle::WaitSeconds(const std::string& address,
                                        std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = failures_.find(address);
  // With a limit of 0, CountFailure stores no addresses, so the search finds nothing and the
  // comparison with the limit is never reached.
  if (found == failures_.end() || found->second.count < per_minute_) return 0;
  const auto over = found->second.first + std::chrono::minutes(1);
  if (now >= over) {
    failures_.erase(found);
    return 0;
  }
  // Rounded up, so with 0.2 seconds left the answer is 1 and not 0, which would mean the address
  // may try now.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

// Starts a new minute when the failures' one is over, then counts one more.
void FailedPasswordThrottle::Count(Failures& failures, std::chrono::steady_clock::time_point now) {
  // A count of 0 marks a record not used yet, whose first time means nothing.
  if (failures.count == 0 || now - failures.first >= std::chrono::minutes(1)) {
    failures = {now, 0};
  }
  ++failures.count;
}

int FailedPasswordThrottle::SiteWaitSeconds(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlike the address's limit, this one has to be passed: with 100 allowed, the 100th wrong
  // password still gives 0 and the 101st a wait.
  if (site_per_minute_ <= 0 || site_.count <= site_per_minute_) return 0;
  const auto over = site_.first + std::chrono::minutes(1);
  if (now >= over) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

bool FailedPasswordThrottle::CountFailure(const std::string& address,
                                          std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the return below, so the site's limit works even when the one per address is
  // off.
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
  // Equality makes this true once a minute: with a limit of 5 the fifth failure returns true, the
  // sixth false.
  return failures.count == per_minute_;
}

namespace {

constexpr auto kMinute = std::chrono::minutes(1);

int SecondsUntil(std::chrono::steady_clock::time_point over,
                 std::chrono::steady_clock::time_point now) {
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

}  // namespace

bool WrongKeyThrottle::SiteSpent(std::chrono::steady_clock::time_point now) const {
  return site_per_minute_ > 0 && site_.looked_up >= site_per_minute_ && now - site_.first < kMinute;
}

std::optional<std::chrono::steady_clock::time_point> WrongKeyThrottle::HeldUntil(
    const std::map<std::string, Guesses>& guesses, const std::string& key,
    std::chrono::steady_clock::time_point now) {
  const auto found = guesses.find(key);
  // An address that gave only mistyped keys has looked_up 0 and is not held by the site's budget.
  if (found == guesses.end() || found->second.looked_up == 0) return std::nullopt;
  const auto over = found->second.first + kMinute;
  if (now >= over) return std::nullopt;
  return over;
}

int WrongKeyThrottle::WaitSeconds(const std::string& address,
                                  std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = addresses_.find(address);
  // The test of per_address_ is needed because addresses are also recorded when only the site has
  // a limit; wrong >= 0 would then hold back each of them.
  if (found != addresses_.end() && now - found->second.first < kMinute && per_address_ > 0 &&
      found->second.wrong >= per_address_) {
    return SecondsUntil(found->second.first + kMinute, now);
  }
  if (!SiteSpent(now)) return 0;
  // Held by the site's budget: until its own minute, its neighbourhood's or the site's is over,
  // whichever is first.
  std::optional<std::chrono::steady_clock::time_point> held = HeldUntil(addresses_, address, now);
  const std::optional<std::chrono::steady_clock::time_point> near =
      HeldUntil(neighbourhoods_, NeighbourhoodOf(address), now);
  if (!held || (near && *near < *held)) held = near;
  if (!held) return 0;
  // With 40 seconds left for the address, 25 for its neighbourhood and 30 for the site, the wait
  // is 25.
  return SecondsUntil(std::min(*held, site_.first + kMinute), now);
}

void WrongKeyThrottle::ForgetOldGuesses(std::chrono::steady_clock::time_point now) {
  if (addresses_.size() + neighbourhoods_.size() < forget_at_) return;
  for (std::map<std::string, Guesses>* guesses : {&addresses_, &neighbourhoods_}) {
    for (auto it = guesses->begin(); it != guesses->end();) {
      it = now - it->second.first >= kMinute ? guesses->erase(it) : std::next(it);
    }
  }
  // Under many fresh addresses the maps are swept again only once they have doubled.
  forget_at_ = std::max<std::size_t>(10000, 2 * (addresses_.size() + neighbourhoods_.size()));
}

// Starts a new minute for the key when its minute is over, then counts one more.
void WrongKeyThrottle::Count(std::map<std::string, Guesses>& guesses, const std::string& key,
                             bool looked_up, std::chrono::steady_clock::time_point now) {
  Guesses& counted = guesses[key];
  // Testing wrong alone is enough to spot a new entry, since a looked-up key raises both numbers.
  if (counted.wrong == 0 || now - counted.first >= kMinute) counted = {now, 0, 0};
  ++counted.wrong;
  if (looked_up) ++counted.looked_up;
}

bool WrongKeyThrottle::CountWrongKey(const std::string& address, bool looked_up,
                                     std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (looked_up) {
    // The site's record uses only looked_up; its wrong stays 0, so the test for an unused record
    // differs from the one in Count.
    if (site_.looked_up == 0 || now - site_.first >= kMinute) site_ = {now, 0, 0};
    ++site_.looked_up;
  }
  if (per_address_ <= 0 && site_per_minute_ <= 0) return false;
  ForgetOldGuesses(now);
  Count(addresses_, address, looked_up, now);
  if (looked_up && site_per_minute_ > 0)
    Count(neighbourhoods_, NeighbourhoodOf(address), true, now);
  return per_address_ > 0 && addresses_[address].wrong == per_address_;
}

}  // namespace machinedata::serve
