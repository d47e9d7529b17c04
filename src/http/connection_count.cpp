// Counting open connections against the server's limits.
#include "http/connection_count.h"

namespace machinedata::http {

// Checks both limits and counts under one mutex; each admitted connection needs one Release with
// the same address.
bool ConnectionCount::Admit(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& from_address = open_[address];
  if (total_ >= total_limit_ || from_address >= per_address_) {
    // The lookup above has just inserted a zero for a new address; refused addresses must not pile
    // up.
    if (from_address == 0) open_.erase(address);
    return false;
  }
  ++total_;
  ++from_address;
  return true;
}

void ConnectionCount::Release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(address);
  if (found == open_.end()) return;
  --total_;
  if (--found->second == 0) open_.erase(found);
}

}  // namespace machinedata::http
