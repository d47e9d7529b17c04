// An HTTP(S) server over GNU libmicrohttpd: a listening socket of its own, the limits every request
// meets before it is read, and every request handed whole to one handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "http/connection_table.h"
#include "http/http_message.h"

namespace machinedata::http {

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;              // 0: any free port
  std::string tls_certificate;  // both set: HTTPS
  std::string tls_key;
  // A connection that sends or takes nothing for this long is closed.
  std::chrono::seconds request_timeout{5};
  // Connections open at once, in all and from one peer address, and the pace they must keep.
  ConnectionLimits connections;
  // On Stop, requests already begun may finish for this long; then every connection is closed.
  std::chrono::milliseconds shutdown_grace{10000};
  // Threads that read, answer and write; an idle or slow connection holds none of them. A
  // kept-alive connection stays with one thread, and waits while that thread answers another
  // connection's request (a store's reads among them): enough threads keep that wait short.
  int worker_threads = 16;

  bool tls() const { return !tls_certificate.empty(); }
};

// Bodies larger than this are refused with 413 before they are read, whatever the method.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// A request head (request line and header fields) larger than this is refused with 431.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;

// What answers the requests; called from several threads at once.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  virtual HttpResponse Answer(HttpRequest request) = 0;
  // The answer to a request refused before its body was read: 400, 411, 413 or 431.
  virtual HttpResponse Refused(int status, const HttpRequest& request) = 0;
};

class HttpServer {
 public:
  HttpServer(HttpServerOptions options, HttpHandler& handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Reads the TLS files, binds the listening socket and starts answering; false with the reason.
  bool Bind(std::string& error);
  // The port bound (the chosen one when the options asked for 0).
  int port() const;
  // Returns after Stop, once the requests in flight are finished or the grace time is over.
  void Serve();
  // May be called from any thread.
  void Stop();

 private:
  struct Daemon;
  std::unique_ptr<Daemon> daemon_;
};

}  // namespace machinedata::http
