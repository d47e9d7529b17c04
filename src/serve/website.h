// The receiving website over HTTP(S): the customer's page, the JSON API and the vendor's views.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace machinedata::serve {

class ReceiptStore;

struct WebsiteOptions {
  std::string host = "127.0.0.1";
  int port = 8080;              // 0: any free port
  std::string tls_certificate;  // both set: HTTPS
  std::string tls_key;
  int max_receipts_per_minute = 30;  // per client address; 0: no limit
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  // The vendor's views are off without a password.
  std::optional<std::string> vendor_password;
  // Behind a reverse proxy on this machine: the client address is the last one the proxy added to
  // X-Forwarded-For, for requests that come from a loopback address.
  bool behind_proxy = false;
  int worker_threads = 64;
};

// Bodies larger than this are refused with 413 before they are read.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

class Website {
 public:
  Website(WebsiteOptions options, ReceiptStore& store);
  ~Website();
  Website(const Website&) = delete;
  Website& operator=(const Website&) = delete;

  // Binds the listening socket; false with the reason.
  bool Bind(std::string& error);
  // The port bound (the chosen one when the options asked for 0).
  int port() const;
  // Answers requests until Stop; returns once the requests in flight are finished.
  void Serve();
  // May be called from any thread.
  void Stop();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace machinedata::serve
