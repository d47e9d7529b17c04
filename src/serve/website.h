// The receiving website: the route table served over HTTP(S).
#pragma once

#include "http/http_server.h"
#include "serve/routes.h"

namespace machinedata::serve {

using store::ReceiptStore;

struct WebsiteOptions {
  http::HttpServerOptions http;
  RouteSettings routes;  // its secure_cookies follow http.tls()
};

// The routes live in a base of their own so that they are made before the server that answers
// with them, and outlive it.
struct WebsiteRoutes {
  Routes routes;
};

// An HTTP server (Bind, port, Serve, Stop) answering with the website's routes.
class Website : private WebsiteRoutes, public http::HttpServer {
 public:
  Website(WebsiteOptions options, ReceiptStore& store);
};

}  // namespace machinedata::serve
