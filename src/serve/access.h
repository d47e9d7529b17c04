// Who may do what on the website: receipts per client address, and the vendor's password.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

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

// Compares in a time that depends on the lengths only, not on where the texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// True when the Authorization header carries Basic credentials whose password is the vendor's
// (any user name).
bool VendorAuthorized(std::string_view authorization, std::string_view password);

}  // namespace machinedata::serve
