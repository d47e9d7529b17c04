// Connections open, in all and per peer address. The HTTP library's own limits are per worker
// thread, so these are kept here, exactly.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace machinedata::http {

class ConnectionCount {
 public:
  ConnectionCount(int total, int per_address) : total_limit_(total), per_address_(per_address) {}

  // True when one more connection from the address may open, which is then counted.
  bool Admit(const std::string& address);
  void Release(const std::string& address);

 private:
  const int total_limit_;
  const int per_address_;
  std::mutex mutex_;
  int total_ = 0;
  std::map<std::string, int> open_;
};

}  // namespace machinedata::http
