// Every URL of the website and the function that answers it, over plain requests and answers.
#pragma once

#include <optional>
#include <string>

#include "serve/access.h"
#include "serve/http_message.h"
#include "serve/receipt_store.h"

namespace machinedata::serve {

struct RouteSettings {
  int max_receipts_per_minute = 30;  // per client address; 0: no limit
  // The vendor's views are off without a password.
  std::optional<std::string> vendor_password;
  // Behind a reverse proxy on this machine (see ClientAddress).
  bool behind_proxy = false;
  // Wrong vendor passwords from one client address a minute before it must wait; 0: no limit.
  int max_failed_passwords_per_minute = 10;
};

class Routes {
 public:
  Routes(RouteSettings settings, ReceiptStore& store);

  // The answer of the route for the request's method and path; a 404 when there is none.
  HttpResponse Answer(HttpRequest request);

  // The answer to a request that has no route, or that the server refused before routing.
  static HttpResponse NotFound(const HttpRequest& request);
  // The answer to a request the server refused before reading its body: 400, 411, 413 or 431.
  static HttpResponse Refused(int status, const HttpRequest& request);

 private:
  friend struct RouteTable;

  HttpResponse PastePage(const HttpRequest& request);
  HttpResponse PasteForm(const HttpRequest& request);
  HttpResponse Style(const HttpRequest& request);
  HttpResponse Health(const HttpRequest& request);
  HttpResponse ApiDecode(const HttpRequest& request);
  HttpResponse ApiReceived(const HttpRequest& request);
  HttpResponse VendorList(const HttpRequest& request);
  HttpResponse VendorCsv(const HttpRequest& request);
  HttpResponse VendorReceipt(const HttpRequest& request);
  HttpResponse ApiVendorList(const HttpRequest& request);
  HttpResponse ApiVendorReceipt(const HttpRequest& request);

  // The refusal when the request may not see the vendor's views.
  std::optional<HttpResponse> VendorRefusal(const HttpRequest& request, bool json) const;

  RouteSettings settings_;
  ReceiptStore& store_;
  ReceiptRateLimit receipt_limit_;
  // Mutable: a refusal is counted by the const check that gives it.
  mutable FailedPasswordThrottle password_throttle_;
};

}  // namespace machinedata::serve
