// Every URL of the website and all of its policy: what it answers in, the body it takes, its
// guards, its budget, whether a cache may keep it, and the handler that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "business/licence_issuing.h"
#include "business/rate_limits.h"
#include "http/http_server.h"
#include "http/networks.h"
#include "render/entitlement_pages.h"
#include "render/export_table.h"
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
  // Wrong activation keys from one client address (an IPv6 one's /64) a minute before it must
  // wait; 0: no limit.
  int max_wrong_keys_per_address = 10;
  // Wrong activation keys the store is asked for from everyone a minute; beyond them only an
  // address that gave none within its minute may try (WrongKeyThrottle); 0: no limit.
  int max_site_wrong_keys_per_minute = 100;
  // The networks the vendor's pages and API answer to; empty: every network.
  std::vector<IpNetwork> vendor_networks;
  // Issuing licences from the vendor's pages and API: off without a key.
  LicenceSettings licence;
  // Served over TLS: the vendor's form cookie goes over HTTPS only.
  bool secure_cookies = false;
};

// What a route answers in, its refusals too: a page, or JSON.
enum class Answers { kPage, kJson };

// The body a route takes; one of another media type is refused before its handler.
enum class Body {
  kAny,          // none is read
  kForm,         // application/x-www-form-urlencoded (multipart is refused)
  kTextOrJson,   // a pasted text as text/plain, or JSON with its "text"
  kLicenceJson,  // the JSON of the route's own request (the 415 names what it holds)
  kActivationJson,
  kEntitlementJson,
};

// The checks a route's request passes before its handler, a bit each, applied in this order.
enum Guard : unsigned {
  kNoGuard = 0,
  kVendorNetworks = 1u << 0,           // the client is in the vendor's networks
  kVendorPassword = 1u << 1,           // the vendor's password, and a store that can answer truly
  kReceiptFormToken = 1u << 2,         // the token of the receipt page's forms
  kEntitlementFormToken = 1u << 3,     // the token of the entitlement page's forms
  kNoKeyInUrl = 1u << 4,               // no activation key in the URL, where logs keep it
  kNewEntitlementFormToken = 1u << 5,  // the token of the form that makes an entitlement
};

// What a route's requests spend.
enum class Budget {
  kNone,
  kPastes,  // the client address's pasted texts a minute: pastes and activations alike
};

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
  std::string error;  // why the store could not be read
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
  HttpResponse GetVendorSheet(const HttpRequest& request);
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
  HttpResponse PostApiDeactivate(const HttpRequest& request);
  // The vendor's entitlements (entitlement_routes.cpp).
  HttpResponse GetApiVendorEntitlements(const HttpRequest& request);
  HttpResponse PostApiVendorEntitlements(const HttpRequest& request);
  HttpResponse GetApiVendorEntitlement(const HttpRequest& request);
  HttpResponse PatchApiVendorEntitlement(const HttpRequest& request);
  HttpResponse GetVendorEntitlements(const HttpRequest& request);
  HttpResponse GetVendorEntitlementsCsv(const HttpRequest& request);
  HttpResponse GetVendorEntitlementsSheet(const HttpRequest& request);
  HttpResponse GetVendorCustomer(const HttpRequest& request);
  HttpResponse GetVendorEntitlementHistoryCsv(const HttpRequest& request);
  HttpResponse GetVendorEntitlement(const HttpRequest& request);
  HttpResponse PostVendorEntitlement(const HttpRequest& request);
  // The vendor's entitlement forms (entitlement_form_routes.cpp).
  HttpResponse GetVendorNewEntitlement(const HttpRequest& request);
  HttpResponse PostVendorNewEntitlement(const HttpRequest& request);

  // The answer of a refusal that has no page of its own: a notice page, or JSON.
  HttpResponse Refuse(const HttpRequest& request, Answers answers, Refusal refusal,
                      const std::string& retry_after = {}) const;
  // The answer when the store could not be read, never an empty one: 503 with Retry-After, and
  // the reason in the JSON's message and in the log.
  HttpResponse ReadFailure(const HttpRequest& request, Answers answers,
                           const std::string& error) const;
  // The receipt the path names; none, with the answer in refusal, when the store could not be
  // read or holds no such receipt (a page's Not Found, the API's no_such_receipt).
  std::optional<Receipt> PathReceipt(const HttpRequest& request, Answers answers,
                                     HttpResponse& refusal);
  // The refusal of a guard; none when the request passes them all.
  std::optional<HttpResponse> GuardRefusal(const HttpRequest& request, unsigned guards,
                                           Answers answers);
  // The answer when the request may not see the vendor's views; none when it may.
  std::optional<HttpResponse> VendorRefusal(const HttpRequest& request, Answers answers) const;
  // Whether the form post carries the token of its page (form_id: the page's).
  bool HasFormToken(const HttpRequest& request, std::int64_t form_id) const;
  // The pages a form's refusal is shown on, with what was sent kept in the form.
  HttpResponse PasteFormRefusal(const HttpRequest& request, Refusal refusal);
  HttpResponse ActivateFormRefusal(const HttpRequest& request, Refusal refusal);
  // The vendor's receipt page with its licence panel, the form cookie set when the browser has
  // none.
  HttpResponse VendorReceiptAnswer(const HttpRequest& request, int status, const Receipt& receipt,
                                   LicencePanel panel);
  // A CSV download written a page at a time, so that it holds one page in memory however large the
  // store: the header, then the rows of each page next_page gives, until it says there are no
  // more, or the store could not be read (error set): the answer is then 503 when it is the first
  // page, or else broken off instead of ended.
  using CsvPage = std::function<bool(std::string& rows, std::string& error)>;
  HttpResponse CsvDownload(const HttpRequest& request, std::string header, CsvPage next_page,
                           const std::string& file_name);
  // The same for any format: its opening before the first page, its closing after the last.
  struct DownloadFormat {
    std::string content_type;
    std::string opening;
    std::string closing;
    std::string file_name;
  };
  HttpResponse PagedDownload(const HttpRequest& request, DownloadFormat format, CsvPage next_page);
  // An export's rows, a page at a time, written as CSV for scripts or as a workbook for a
  // spreadsheet program (name: the file's, without its extension, and the sheet's).
  enum class ExportFormat { kCsv, kSheet };
  using RowPage = std::function<bool(std::vector<ExportRow>& rows, std::string& error)>;
  HttpResponse ExportDownload(const HttpRequest& request, ExportFormat format,
                              const std::string& name, const std::vector<std::string>& columns,
                              RowPage next_page);
  HttpResponse ReceiptExport(const HttpRequest& request, ExportFormat format);
  HttpResponse EntitlementExport(const HttpRequest& request, ExportFormat format);
  // The browser's form cookie, or a new one (new_cookie set) that WithFormCookie then sets.
  std::string FormCookie(const HttpRequest& request, bool& new_cookie) const;
  HttpResponse WithFormCookie(HttpResponse response, const std::string& cookie,
                              bool new_cookie) const;
  // The vendor's entitlement page with its forms' token: a key just made shown once, a refused
  // change (status 422) shown with what was sent.
  HttpResponse VendorEntitlementAnswer(const HttpRequest& request, std::int64_t id, int status,
                                       const ShownKey& new_key,
                                       const SentEntitlementForm* sent = nullptr);
  HttpResponse VendorNewEntitlementAnswer(const HttpRequest& request, int status,
                                          const SentEntitlementForm* sent);
  // 303 to the entitlement's page, a key just made sent with it in a cookie of that page.
  HttpResponse SeeEntitlement(const HttpRequest& request, std::int64_t id,
                              const ShownKey& new_key) const;
  std::optional<HttpResponse> AskFirst(const HttpRequest& request, const std::string& action,
                                       const EntitlementFields& fields);
  std::string ClientOf(const HttpRequest& request) const;
  // The answer to a request that has no route, or for a thing that is not there.
  static HttpResponse NotFound(const HttpRequest& request);

  RouteSettings settings_;
  ReceiptStore& store_;
  ReceiptRateLimit receipt_limit_;
  // Mutable: a refusal is counted by the const check that gives it.
  mutable FailedPasswordThrottle password_throttle_;
  FormGuard form_guard_;
  // Wrong activation keys, per address and over the site.
  WrongKeyThrottle key_throttle_;
};

}  // namespace machinedata::serve
