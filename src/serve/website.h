// The receiving website: the route table served over HTTP(S).
#pragma once

#include <memory>
#include <string>

#include "http/http_server.h"
#include "serve/routes.h"

namespace machinedata::serve {

struct WebsiteOptions {
  http::HttpServerOptions http;
  RouteSettings routes;  // its secure_cookies follow http.tls()
};

class Website {
 public:
  Website(WebsiteOptions options, ReceiptStore& store);
  ~Website();
  Website(const Website&) = delete;
  Website& operator=(const Website&) = delete;

  // Reads the TLS files, binds the listening socket and starts answering; false with the reason.
  bool Bind(std::string& error) { return server_.Bind(error); }
  // The port bound (the chosen one when the options asked for 0).
  int port() const { return server_.port(); }
  // Returns after Stop, once the requests in flight are finished or the grace time is over.
  void Serve() { server_.Serve(); }
  // May be called from any thread.
  void Stop() { server_.Stop(); }

 private:
  Routes routes_;
  http::HttpServer server_;
};

}  // namespace machinedata::serve
