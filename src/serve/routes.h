// Every URL of the website, who it is for and the function that answers it, over plain requests
// and answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "business/licence_issuing.h"
#include "business/rate_limits.h"
#include "http/http_server.h"
#include "http/networks.h"
#include "render/language.h"
#include "render/licence_panel.h"
#include "render/refusals.h"
#include "serve/form_tokens.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using http::HttpRequest;
using http::HttpResponse;
using store::PreviousBasis;
using store::Receipt;
using store::ReceiptFilter;
using store::ReceiptStore;

struct RouteSettings {
  int max_receipts_per_minute = 30;  // per client address; 0: no limit
  // The vendor's views are off without a password.
  std::optional<std::string> vendor_password;
  // Behind a reverse proxy on this machine: the client address is the last one the proxy added to
  // X-Forwarded-For, for requests that come from a loopback address.
  bool behind_proxy = false;
  // Behind a proxy: the site's origin as browsers send it (the proxy may not pass the port on in
  // Host); empty: what Host names.
  std::string public_origin;
  // Wrong vendor passwords from one client address (an IPv6 one's /64) a minute before it must
  // wait; 0: no limit.
  int max_failed_passwords_per_minute = 10;
  // Wrong vendor passwords from everyone a minute beyond which each further wrong one is told to
  // wait (a right one is still let in); 0: no limit.
  int max_site_failed_passwords_per_minute = 100;
  // The networks the vendor's pages and API answer to; empty: every network.
  std::vector<IpNetwork> vendor_networks;
  // Issuing licences from the vendor's pages and API: off without a key.
  LicenceSettings licence;
  // Served over TLS: the vendor's form cookie goes over HTTPS only.
  bool secure_cookies = false;
};

// Who a route is for. The vendor's routes are behind the vendor's password, and answer with
// pages or with JSON.
enum class Audience { kCustomer, kVendorPage, kVendorApi };

// Whether a cache may keep a route's answers: always, never, or not once the request was done
// (the answer then holds the customer's private link).
enum class Caching { kAllowed, kNever, kNeverWhenDone };

// What a private link's route finds and renders. The work is the same whether the token is
// known or not, so that the time of the answer does not tell: the store asked, and a page rendered
// of the token's receipt or, for an unknown token (receipt empty), of a stand-in receipt of one
// reading, as most receipts are.
struct PrivateLinkLookup {
  std::optional<Receipt> receipt;
  std::string page;
};
PrivateLinkLookup LookUpPrivateLink(ReceiptStore& store, std::string_view token, Language language);

class Routes : public http::HttpHandler {
 public:
  Routes(RouteSettings settings, ReceiptStore& store);

  // The answer of the route for the request's method and path; a 404 when there is none.
  HttpResponse Answer(HttpRequest request) override;
  // The answer to a request the server refused before reading its body: 400, 411, 413 or 431.
  HttpResponse Refused(int status, const HttpRequest& request) override;

 private:
  friend struct RouteTable;

  HttpResponse GetPastePage(const HttpRequest& request);
  HttpResponse PostPasteForm(const HttpRequest& request);
  HttpResponse GetStyle(const HttpRequest& request);
  HttpResponse GetCopyScript(const HttpRequest& request);
  HttpResponse GetPrivateLink(const HttpRequest& request);
  HttpResponse GetHealth(const HttpRequest& request);
  HttpResponse PostApiDecode(const HttpRequest& request);
  HttpResponse PostApiReceived(const HttpRequest& request);
  HttpResponse GetVendorList(const HttpRequest& request);
  HttpResponse GetVendorCsv(const HttpRequest& request);
  HttpResponse GetVendorReceipt(const HttpRequest& request);
  HttpResponse PostVendorIssue(const HttpRequest& request);
  HttpResponse PostVendorCheck(const HttpRequest& request);
  HttpResponse GetApiVendorList(const HttpRequest& request);
  HttpResponse GetApiVendorReceipt(const HttpRequest& request);
  HttpResponse GetApiVendorLicences(const HttpRequest& request);
  HttpResponse PostApiVendorIssue(const HttpRequest& request);
  // Activation (activation_routes.cpp).
  HttpResponse GetActivatePage(const HttpRequest& request);
  HttpResponse PostActivateForm(const HttpRequest& request);
  HttpResponse PostApiActivate(const HttpRequest& request);
  // The vendor's entitlements (entitlement_routes.cpp).
  HttpResponse GetApiVendorEntitlements(const HttpRequest& request);
  HttpResponse PostApiVendorEntitlements(const HttpRequest& request);
  HttpResponse GetApiVendorEntitlement(const HttpRequest& request);
  HttpResponse PatchApiVendorEntitlement(const HttpRequest& request);
  HttpResponse GetVendorEntitlements(const HttpRequest& request);
  HttpResponse GetVendorEntitlementsCsv(const HttpRequest& request);
  HttpResponse GetVendorEntitlement(const HttpRequest& request);
  HttpResponse PostVendorEntitlement(const HttpRequest& request);

  // The answer of a refusal that has no page of its own: a notice page, or JSON for the API.
  HttpResponse Refuse(const HttpRequest& request, Audience audience, Refusal refusal,
                      const std::string& retry_after = {}) const;
  // The answer when the request comes from outside the vendor's networks; none when it may.
  std::optional<HttpResponse> VendorNetworkRefusal(const HttpRequest& request);
  // The answer when the request may not see the vendor's views; none when it may.
  std::optional<HttpResponse> VendorRefusal(const HttpRequest& request, Audience audience) const;
  // The answer of a vendor's form post without the token of its page; none when it has it.
  std::optional<HttpResponse> FormRefusal(const HttpRequest& request) const;
  // The vendor's receipt page with its licence panel, the form cookie set when the browser has
  // none.
  HttpResponse VendorReceiptAnswer(const HttpRequest& request, int status, const Receipt& receipt,
                                   LicencePanel panel);
  // A CSV download written a page at a time, so that it holds one page in memory however large the
  // store: the header, then the rows of each page next_page gives, until it says there are no
  // more. An end reached while the store is away breaks the answer off instead of ending it.
  using CsvPage = std::function<bool(std::string& rows)>;
  HttpResponse CsvDownload(std::string header, CsvPage next_page, const std::string& file_name);
  // The browser's form cookie, or a new one (new_cookie set) that WithFormCookie then sets.
  std::string FormCookie(const HttpRequest& request, bool& new_cookie) const;
  HttpResponse WithFormCookie(HttpResponse response, const std::string& cookie,
                              bool new_cookie) const;
  // The vendor's entitlement page with its forms' token.
  HttpResponse VendorEntitlementAnswer(const HttpRequest& request, std::int64_t id,
                                       const std::string& new_key);
  std::string ClientOf(const HttpRequest& request) const;
  // The answer to a request that has no route, or for a thing that is not there.
  static HttpResponse NotFound(const HttpRequest& request);

  RouteSettings settings_;
  ReceiptStore& store_;
  ReceiptRateLimit receipt_limit_;
  // Mutable: a refusal is counted by the const check that gives it.
  mutable FailedPasswordThrottle password_throttle_;
  FormGuard form_guard_;
  // Wrong activation keys, counted as wrong vendor passwords are.
  FailedPasswordThrottle key_throttle_;
};

}  // namespace machinedata::serve
