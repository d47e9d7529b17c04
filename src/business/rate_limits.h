// How often one client address may send receipts, wrong vendor passwords and wrong activation
// keys, and how many wrong keys the whole site looks up.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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

// Wrong activation keys, per client address and over the whole site, each within a minute of its
// first. An address that gave `per_address` of them waits until its minute is over. Once the keys
// looked up and not found from everyone reach `site_per_minute`, every address that gave such a
// key within its own minute, or whose neighbourhood (NeighbourhoodOf: its /24 or /48) did, waits
// too, until that minute or the site's is over; any other address may still try, so a customer
// with the right key is not locked out by someone guessing elsewhere, and addresses made up in one
// neighbourhood get no lookup each. A mistyped key (its check character wrong) costs no lookup: it
// counts for the address only. 0: no limit. Addresses are counted as GuessingKeyOf writes them.
class WrongKeyThrottle {
 public:
  WrongKeyThrottle(int per_address, int site_per_minute)
      : per_address_(per_address), site_per_minute_(site_per_minute) {}

  // The seconds the address must wait before it may try a key again; 0 when it may try now.
  int WaitSeconds(const std::string& address, std::chrono::steady_clock::time_point now);
  // Counts a wrong key, looked up in the store or not; true when it is the one that reaches the
  // address's limit.
  bool CountWrongKey(const std::string& address, bool looked_up,
                     std::chrono::steady_clock::time_point now);

 private:
  struct Guesses {
    std::chrono::steady_clock::time_point first;
    int wrong = 0;      // every wrong key
    int looked_up = 0;  // of them, those the store was asked for
  };
  bool SiteSpent(std::chrono::steady_clock::time_point now) const;
  // The end of the minute in which the guesses' looked-up keys hold them; none when none do.
  static std::optional<std::chrono::steady_clock::time_point> HeldUntil(
      const std::map<std::string, Guesses>& guesses, const std::string& key,
      std::chrono::steady_clock::time_point now);
  static void Count(std::map<std::string, Guesses>& guesses, const std::string& key, bool looked_up,
                    std::chrono::steady_clock::time_point now);
  void ForgetOldGuesses(std::chrono::steady_clock::time_point now);

  int per_address_;
  int site_per_minute_;
  std::mutex mutex_;
  std::map<std::string, Guesses> addresses_;
  std::map<std::string, Guesses> neighbourhoods_;  // of the addresses
  std::size_t forget_at_ = 10000;  // the maps' size at which those whose minute is over go
  Guesses site_;
};

}  // namespace machinedata::serve
