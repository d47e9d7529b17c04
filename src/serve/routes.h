// Every URL of the website and the function that answers it, over plain requests and answers.
#pragma once

#include <optional>
#include <string>

#include "serve/access.h"
#include "serve/html_pages.h"
#include "serve/http_message.h"
#include "serve/licence_issuing.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::PreviousBasis;
using store::Receipt;
using store::ReceiptFilter;
using store::ReceiptStore;

struct RouteSettings {
  int max_receipts_per_minute = 30;  // per client address; 0: no limit
  // The vendor's views are off without a password.
  std::optional<std::string> vendor_password;
  // Behind a reverse proxy on this machine (see ClientAddress).
  bool behind_proxy = false;
  // Wrong vendor passwords from one client address a minute before it must wait; 0: no limit.
  int max_failed_passwords_per_minute = 10;
  // Issuing licences: off without a key.
  LicenceSettings licence;
  // Served over TLS: the vendor's form cookie goes over HTTPS only.
  bool secure_cookies = false;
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
  HttpResponse CopyScript(const HttpRequest& request);
  HttpResponse PrivateLink(const HttpRequest& request);
  HttpResponse Health(const HttpRequest& request);
  HttpResponse ApiDecode(const HttpRequest& request);
  HttpResponse ApiReceived(const HttpRequest& request);
  HttpResponse VendorList(const HttpRequest& request);
  HttpResponse VendorCsv(const HttpRequest& request);
  HttpResponse VendorReceipt(const HttpRequest& request);
  HttpResponse ApiVendorList(const HttpRequest& request);
  HttpResponse ApiVendorReceipt(const HttpRequest& request);
  HttpResponse VendorIssue(const HttpRequest& request);
  HttpResponse VendorCheck(const HttpRequest& request);
  HttpResponse ApiVendorLicences(const HttpRequest& request);
  HttpResponse ApiVendorIssue(const HttpRequest& request);

  // The vendor's receipt page with its licence panel, the form cookie set when the browser has
  // none.
  HttpResponse VendorReceiptAnswer(const HttpRequest& request, int status, const Receipt& receipt,
                                   LicencePanel panel);
  // The refusal of a vendor's form post without the token of its page; none when it has it.
  std::optional<HttpResponse> FormRefusal(const HttpRequest& request) const;

  // The refusal when the request may not see the vendor's views.
  std::optional<HttpResponse> VendorRefusal(const HttpRequest& request, bool json) const;

  RouteSettings settings_;
  ReceiptStore& store_;
  ReceiptRateLimit receipt_limit_;
  // Mutable: a refusal is counted by the const check that gives it.
  mutable FailedPasswordThrottle password_throttle_;
  FormGuard form_guard_;
};

}  // namespace machinedata::serve
