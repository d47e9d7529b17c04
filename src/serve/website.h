// The receiving website over HTTP(S): the customer's page, the JSON API and the vendor's views.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "serve/licence_issuing.h"

namespace machinedata::serve {

using store::ReceiptStore;

struct WebsiteOptions {
  std::string host = "127.0.0.1";
  int port = 8080;              // 0: any free port
  std::string tls_certificate;  // both set: HTTPS
  std::string tls_key;
  int max_receipts_per_minute = 30;  // per client address; 0: no limit
  // A connection that sends or takes nothing for this long is closed.
  std::chrono::seconds request_timeout{5};
  // Connections open at once, in all and from one peer address; more are closed at once.
  int max_connections = 1000;
  int max_connections_per_address = 64;
  // On Stop, requests already begun may finish for this long; then every connection is closed.
  std::chrono::milliseconds shutdown_grace{10000};
  // The vendor's views are off without a password.
  std::optional<std::string> vendor_password;
  // Behind a reverse proxy on this machine: the client address is the last one the proxy added to
  // X-Forwarded-For, for requests that come from a loopback address.
  bool behind_proxy = false;
  // Wrong vendor passwords from one client address a minute before it must wait; 0: no limit.
  int max_failed_passwords_per_minute = 10;
  // Issuing licences from the vendor's pages and API: off without a key.
  LicenceSettings licence;
  // Threads that read, answer and write; an idle or slow connection holds none of them.
  int worker_threads = 4;
};

// Bodies larger than this are refused with 413 before they are read, whatever the method.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// A request head (request line and header fields) larger than this is refused with 431.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;

// With TLS on: both files are readable PEM, a certificate and the private key that belongs to it;
// false with the reason. Checked before anything else is touched.
bool CheckTlsFiles(const WebsiteOptions& options, std::string& error);

class Website {
 public:
  Website(WebsiteOptions options, ReceiptStore& store);
  ~Website();
  Website(const Website&) = delete;
  Website& operator=(const Website&) = delete;

  // Reads the TLS files, binds the listening socket and starts answering; false with the reason.
  bool Bind(std::string& error);
  // The port bound (the chosen one when the options asked for 0).
  int port() const;
  // Returns after Stop, once the requests in flight are finished or the grace time is over.
  void Serve();
  // May be called from any thread.
  void Stop();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace machinedata::serve
