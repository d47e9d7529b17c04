// The website: the routes, with the form cookie sent over HTTPS only when the server is.
#include "serve/website.h"

namespace machinedata::serve {
namespace {

RouteSettings WithCookiesFor(RouteSettings settings, const http::HttpServerOptions& http) {
  settings.secure_cookies = http.tls();
  return settings;
}

}  // namespace

Website::Website(WebsiteOptions options, ReceiptStore& store)
    : WebsiteRoutes{Routes(WithCookiesFor(std::move(options.routes), options.http), store)},
      http::HttpServer(std::move(options.http), routes) {}

}  // namespace machinedata::serve
