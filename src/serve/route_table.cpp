// The website's route table, and the policy it applies to every request once: the vendor's
// guards, the form tokens, no key in the URL, the body's media type, the budget, then the handler
// and what a cache may keep of its answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "business/log_lines.h"
#include "business/private_links.h"
#include "render/receipt_pages.h"
#include "render/refusals.h"
#include "serve/origin.h"
#include "serve/replies.h"
#include "serve/routes.h"
#include "serve/vendor_password.h"

namespace machinedata::serve {

using http::kHtmlType;
using http::MediaTypeIs;

// A row of the route table. "{id}" in a path stands for a receipt number of 1 to 18 digits,
// "{token}" for a private link's token (1 to 128 characters, no "/").
struct Route {
  using Handler = HttpResponse (Routes::*)(const HttpRequest&);
  using FormPage = HttpResponse (Routes::*)(const HttpRequest&, Refusal);
  const char* method;
  const char* path;
  // How the policy's own refusals are worded for this route: a notice page or JSON. The handler
  // makes its own answer, so the CSV and XML exports are kPage rows too.
  Answers answers;
  Body body;
  // Bits that GuardRefusal tests one by one; a row joins the ones it needs with "|".
  unsigned guards;
  Budget budget;
  // Read only after the answer exists, because kNeverWhenDone depends on its status.
  Caching caching;
  Handler handler;
  // The page a refusal of the body or the budget is shown on; null: a notice page or JSON.
  FormPage form_page = nullptr;
};

// The rows and the steps applied to them. Routes::Answer picks a row, and Apply then runs guards,
// body type, budget and handler in that order, so a handler can count on all the checks its row
// names.
struct RouteTable {
  static constexpr Answers kPage = Answers::kPage;
  static constexpr Answers kJson = Answers::kJson;
  static constexpr Body kAny = Body::kAny;
  static constexpr Body kForm = Body::kForm;
  // Every row below /vendor/ and /api/vendor/ carries both bits. A new vendor row needs them as
  // well, since nothing derives the guards from the path.
  static constexpr unsigned kVendor = kVendorNetworks | kVendorPassword;
  static constexpr Budget kFree = Budget::kNone;
  static constexpr Budget kPastes = Budget::kPastes;
  static constexpr Caching kAllowed = Caching::kAllowed;
  static constexpr Caching kNever = Caching::kNever;
  static constexpr Caching kNeverWhenDone = Caching::kNeverWhenDone;
  // Tried from top to bottom, and the first row whose method and path both match answers.
  // "/vendor/entitlements/new" and "/vendor/entitlements/{id}" cannot be confused in any order,
  // because "{id}" takes digits only. The POST rows of vendor forms add the token bit of their
  // kind of form, while the vendor's JSON rows ask for a JSON body and no form token.
  static constexpr Route kRoutes[] = {
      // The customer's pages and API.
      {"GET", "/", kPage, kAny, kNoGuard, kFree, kAllowed, &Routes::GetPastePage},
      {"POST", "/", kPage, kForm, kNoGuard, kPastes, kNeverWhenDone, &Routes::PostPasteForm,
       &Routes::PasteFormRefusal},
      {"GET", "/style.css", kPage, kAny, kNoGuard, kFree, kAllowed, &Routes::GetStyle},
      {"GET", "/copy.js", kPage, kAny, kNoGuard, kFree, kAllowed, &Routes::GetCopyScript},
      {"GET", "/r/{token}", kPage, kAny, kNoGuard, kFree, kNever, &Routes::GetPrivateLink},
      {"GET", "/healthz", kJson, kAny, kNoGuard, kFree, kAllowed, &Routes::GetHealth},
      {"POST", "/api/decode", kJson, Body::kTextOrJson, kNoGuard, kFree, kAllowed,
       &Routes::PostApiDecode},
      {"POST", "/api/received", kJson, Body::kTextOrJson, kNoGuard, kPastes, kNeverWhenDone,
       &Routes::PostApiReceived},
      {"GET", "/activate", kPage, kAny, kNoKeyInUrl, kFree, kAllowed, &Routes::GetActivatePage},
      {"POST", "/activate", kPage, kForm, kNoKeyInUrl, kPastes, kNever, &Routes::PostActivateForm,
       &Routes::ActivateFormRefusal},
      {"POST", "/api/activate", kJson, Body::kActivationJson, kNoKeyInUrl, kPastes, kNever,
       &Routes::PostApiActivate},
      {"POST", "/api/deactivate", kJson, Body::kActivationJson, kNoKeyInUrl, kPastes, kNever,
       &Routes::PostApiDeactivate},
      // The vendor's receipts.
      {"GET", "/vendor/received", kPage, kAny, kVendor, kFree, kNever, &Routes::GetVendorList},
      {"GET", "/vendor/received.csv", kPage, kAny, kVendor, kFree, kNever, &Routes::GetVendorCsv},
      {"GET", "/vendor/received.xml", kPage, kAny, kVendor, kFree, kNever, &Routes::GetVendorSheet},
      {"GET", "/vendor/received/{id}", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorReceipt},
      {"POST", "/vendor/received/{id}", kPage, kForm, kVendor | kReceiptFormToken, kFree, kNever,
       &Routes::PostVendorIssue},
      {"POST", "/vendor/received/{id}/check", kPage, kForm, kVendor | kReceiptFormToken, kFree,
       kNever, &Routes::PostVendorCheck},
      {"GET", "/api/vendor/received", kJson, kAny, kVendor, kFree, kNever,
       &Routes::GetApiVendorList},
      {"GET", "/api/vendor/received/{id}", kJson, kAny, kVendor, kFree, kNever,
       &Routes::GetApiVendorReceipt},
      {"GET", "/api/vendor/received/{id}/licence", kJson, kAny, kVendor, kFree, kNever,
       &Routes::GetApiVendorLicences},
      {"POST", "/api/vendor/received/{id}/licence", kJson, Body::kLicenceJson, kVendor, kFree,
       kNever, &Routes::PostApiVendorIssue},
      // The vendor's entitlements.
      {"GET", "/vendor/entitlements", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorEntitlements},
      {"GET", "/vendor/entitlements.csv", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorEntitlementsCsv},
      {"GET", "/vendor/entitlements.xml", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorEntitlementsSheet},
      {"GET", "/vendor/customers", kPage, kAny, kVendor, kFree, kNever, &Routes::GetVendorCustomer},
      {"GET", "/vendor/entitlements/new", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorNewEntitlement},
      {"POST", "/vendor/entitlements/new", kPage, kForm, kVendor | kNewEntitlementFormToken, kFree,
       kNever, &Routes::PostVendorNewEntitlement},
      {"GET", "/vendor/entitlements/{id}", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorEntitlement},
      {"GET", "/vendor/entitlements/{id}/history.csv", kPage, kAny, kVendor, kFree, kNever,
       &Routes::GetVendorEntitlementHistoryCsv},
      {"POST", "/vendor/entitlements/{id}", kPage, kForm, kVendor | kEntitlementFormToken, kFree,
       kNever, &Routes::PostVendorEntitlement},
      {"GET", "/api/vendor/entitlements", kJson, kAny, kVendor, kFree, kNever,
       &Routes::GetApiVendorEntitlements},
      {"POST", "/api/vendor/entitlements", kJson, Body::kEntitlementJson, kVendor, kFree, kNever,
       &Routes::PostApiVendorEntitlements},
      {"GET", "/api/vendor/entitlements/{id}", kJson, kAny, kVendor, kFree, kNever,
       &Routes::GetApiVendorEntitlement},
      {"PATCH", "/api/vendor/entitlements/{id}", kJson, Body::kEntitlementJson, kVendor, kFree,
       kNever, &Routes::PatchApiVendorEntitlement},
  };

  // The refusal of a body the route does not take; kNone when it takes this one.
  static Refusal BodyRefusal(Body body, const HttpRequest& request) {
    const std::string type = request.Header("Content-Type");
    switch (body) {
      case Body::kAny:
        return Refusal::kNone;
      case Body::kForm:
        // Only multipart is turned away here; a form post with another type, or with none, goes on
        // to the handler.
        return MediaTypeIs(type, "multipart/form-data") ? Refusal::kMultipart : Refusal::kNone;
      case Body::kTextOrJson:
        // A request without a Content-Type is taken too, so a simple client can send bare text.
        // The JSON-only bodies below refuse such a request.
        return type.empty() || MediaTypeIs(type, "text/plain") ||
                       MediaTypeIs(type, "application/json")
                   ? Refusal::kNone
                   : Refusal::kNotTextOrJson;
      case Body::kLicenceJson:
        return MediaTypeIs(type, "application/json") ? Refusal::kNone : Refusal::kLicenceNotJson;
      case Body::kActivationJson:
        return MediaTypeIs(type, "application/json") ? Refusal::kNone : Refusal::kActivationNotJson;
      case Body::kEntitlementJson:
        return MediaTypeIs(type, "application/json") ? Refusal::kNone
                                                     : Refusal::kEntitlementNotJson;
    }
    // Reached only by a value that no case above names; it counts as no refusal.
    return Refusal::kNone;
  }

  // The refusal of the body or the budget, on the route's form page when it has one.
  static HttpResponse RefuseRequest(Routes& routes, const Route& route, const HttpRequest& request,
                                    Refusal refusal) {
    // The form page gets the request along with the refusal, so it can answer from what was sent.
    // Only the rows for "POST /" and "POST /activate" name such a page.
    if (route.form_page != nullptr) return (routes.*route.form_page)(request, refusal);
    return routes.Refuse(request, route.answers, refusal);
  }

  // The route's answer under the route's policy, each check once, then what a cache may keep.
  static HttpResponse Apply(Routes& routes, const Route& route, const HttpRequest& request) {
    // A guard's refusal skips the body check, the budget and the handler, but still passes the
    // caching step below. A refused vendor request is therefore marked no-store like an answered
    // one.
    std::optional<HttpResponse> answer = routes.GuardRefusal(request, route.guards, route.answers);
    if (!answer) {
      Refusal refusal = BodyRefusal(route.body, request);
      // The limit is asked last, and only when nothing has been refused yet: a multipart post to
      // "/" is turned away for its type without reaching the client's paste budget.
      if (refusal == Refusal::kNone && route.budget == Budget::kPastes &&
          !routes.receipt_limit_.Allow(routes.ClientOf(request),
                                       std::chrono::steady_clock::now())) {
        refusal = Refusal::kTooMany;
      }
      answer = refusal != Refusal::kNone ? RefuseRequest(routes, route, request, refusal)
                                         : (routes.*route.handler)(request);
    }
    // With kNeverWhenDone a 200 gets no-store, while a 303 or a 400 goes out without it. With
    // kNever the status makes no difference.
    const bool done = answer->status >= 200 && answer->status < 300;
    if (route.caching == Caching::kNever || (route.caching == Caching::kNeverWhenDone && done)) {
      answer->Header("Cache-Control", "no-store");
    }
    // The move is needed because *answer is a reference into the optional; returned plainly, the
    // whole response with its body would be copied.
    return std::move(*answer);
  }
};

namespace {

constexpr std::string_view kIdPlaceholder = "{id}";
constexpr std::string_view kTokenPlaceholder = "{token}";
constexpr std::size_t kMaxTokenCharacters = 128;

bool MethodMatches(std::string_view route_method, std::string_view method) {
  // A HEAD request is served by the GET row of its path, under the same guards and caching.
  return method == route_method || (method == "HEAD" && route_method == "GET");
}

// True when the path is the route's; its receipt number or token goes to the request.
bool PathMatches(std::string_view route, std::string_view path, HttpRequest& request) {
  // The route is split around its placeholder. For "/vendor/received/{id}/check" the prefix has 17
  // characters and the suffix "/check" 6, so "/vendor/received/42/check" with its 25 characters
  // leaves "42" as the middle. A route without a placeholder must equal the path exactly.
  std::size_t placeholder = route.find(kIdPlaceholder);
  const bool is_id = placeholder != std::string_view::npos;
  if (!is_id) placeholder = route.find(kTokenPlaceholder);
  if (placeholder == std::string_view::npos) return route == path;
  const std::string_view prefix = route.substr(0, placeholder);
  const std::string_view suffix =
      route.substr(placeholder + (is_id ? kIdPlaceholder.size() : kTokenPlaceholder.size()));
  // The length is tested first: it asks for at least one character in the middle and keeps the
  // prefix and suffix from overlapping. "/vendor/received/check" has 22 characters, fewer than 17
  // + 6, yet it both starts with the prefix and ends with the suffix. Without this test the
  // middle's length would wrap below zero, and a path shorter than the suffix would make substr
  // throw.
  if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
      path.substr(path.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view middle =
      path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (!is_id) {
    // A slash would mean a further path segment, so "/r/abc/def" is not a private link.
    if (middle.size() > kMaxTokenCharacters || middle.find('/') != std::string_view::npos) {
      return false;
    }
    request.path_token = std::string(middle);
    return true;
  }
  // Eighteen digits reach at most 999999999999999999, which a signed 64-bit number holds, so the
  // conversion below cannot overflow.
  if (middle.size() > 18) return false;
  // strtoll would also take a sign or leading blanks, so they are ruled out here. Leading zeros
  // pass: "007" is number 7.
  for (char c : middle) {
    if (c < '0' || c > '9') return false;
  }
  // The copy gives strtoll the terminating zero that a string_view does not promise. The request
  // is written to only here and at the token above, once the whole path has matched.
  request.path_id = std::strtoll(std::string(middle).c_str(), nullptr, 10);
  return true;
}

// The refusal of a request the HTTP layer or the origin check refused by its status, as the one
// refusal table gives each early refusal's status.
Refusal EarlyRefusalOf(int status) {
  // Reads the refusal table backwards, from status to refusal. If two of these shared a status,
  // the earlier one in the list would win. A status that none of them has gives kNone, and Refused
  // then falls back to general words.
  for (Refusal early :
       {Refusal::kBadRequest, Refusal::kForbidden, Refusal::kTimeout, Refusal::kLengthRequired,
        Refusal::kBodyTooLarge, Refusal::kTooManyParameters, Refusal::kHeadTooLarge}) {
    if (StatusOf(early) == status) return early;
  }
  return Refusal::kNone;
}

// A page's words follow the browser's Accept-Language: caches must keep one answer a language.
HttpResponse WithVary(HttpResponse response) {
  // JSON, plain text, exports and pages without a body are left as they are, since no translated
  // words are in them.
  if (response.content_type == kHtmlType && !response.body.empty()) {
    response.Header("Vary", "Accept-Language");
  }
  return response;
}

// rfind with position 0 looks at the start of the path only, so this is a prefix test that does
// not search the rest. "/api" without the closing slash is not an API path.
bool IsApiPath(const HttpRequest& request) { return request.path.rfind("/api/", 0) == 0; }

// Whether the URL's query names a key: the request's parameters hold more keys than its body.
bool KeyInQuery(const HttpRequest& request) {
  // The body's form fields are parsed again on their own, because request.params does not tell
  // where a parameter came from. One key in the body alone gives 1 against 1, which is fine; a
  // second one in the query gives 2 against 1. With a JSON body this list stays empty, so a single
  // key among the parameters is enough.
  std::vector<std::pair<std::string, std::string>> body;
  if (MediaTypeIs(request.Header("Content-Type"), "application/x-www-form-urlencoded")) {
    http::AppendFormParameters(request.body, body);
  }
  const auto keys = [](const std::vector<std::pair<std::string, std::string>>& params) {
    int count = 0;
    for (const auto& [name, value] : params) count += name == "key" ? 1 : 0;
    return count;
  };
  return keys(request.params) > keys(body);
}

}  // namespace

// The limits are built from settings_, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so settings_ must be declared before
// them.
Routes::Routes(RouteSettings settings, ReceiptStore& store)
    : settings_(std::move(settings)),
      store_(store),
      receipt_limit_(settings_.max_receipts_per_minute),
      password_throttle_(settings_.max_failed_passwords_per_minute,
                         settings_.max_site_failed_passwords_per_minute),
      key_throttle_(settings_.max_wrong_keys_per_address,
                    settings_.max_site_wrong_keys_per_minute) {
  // The forms are there only with a key, which the servers of one site share.
  if (settings_.licence.key) form_guard_.DeriveKey(PrivateKeySecret(*settings_.licence.key));
}

// The request is taken by value because matching a route writes the number or token from the path
// into it. The checks before the loop hold for every path, known or not.
HttpResponse Routes::Answer(HttpRequest request) {
  if (request.method == "POST" && IsCrossSite(request, settings_.public_origin))
    return Refused(403, request);
  // Checked before any route is looked up, so no guard, limit or handler runs for a request whose
  // forwarded address holds a zero byte.
  if (http::ForwardedFor(request).find('\0') != std::string::npos) return Refused(400, request);
  for (const Route& route : RouteTable::kRoutes) {
    // The method is compared first, so a row for another method never writes to the request. A
    // known path with a method no row has ends as not found below.
    if (MethodMatches(route.method, request.method) &&
        PathMatches(route.path, request.path, request)) {
      return WithVary(RouteTable::Apply(*this, route, request));
    }
  }
  return WithVary(NotFound(request));
}

// Adds no Vary itself; Answer does that for the page.
HttpResponse Routes::NotFound(const HttpRequest& request) {
  if (IsApiPath(request)) return JsonRefusal(Refusal::kNotFound);
  return Reply(404, kHtmlType,
               RenderNoticePage(LanguageOf(request), "notfound.title", "notfound.text"));
}

// Refuses by bare status, for checks made before a route is chosen and for the vendor networks.
// With no row to consult, the path decides the form of the answer: JSON below "/api/", a page for
// two refusals of the paste form, and one line of plain text for the rest.
HttpResponse Routes::Refused(int status, const HttpRequest& request) {
  const Refusal refusal = EarlyRefusalOf(status);
  // A status outside the early refusals still gets a reason: 500 and above give "server_error",
  // anything else "refused".
  const std::string_view reason = refusal != Refusal::kNone
                                      ? RefusalReason(refusal)
                                      : (status >= 500 ? "server_error" : "refused");
  const std::string_view text = refusal != Refusal::kNone
                                    ? RefusalMessage(refusal)
                                    : (status >= 500 ? "Server Error" : "Request Refused");
  if (IsApiPath(request)) return JsonError(status, reason, text);
  const bool paste_form = request.method == "POST" && request.path == "/";
  // These two pages add Vary here, because Answer returns the result of its first checks directly,
  // without passing it through WithVary.
  if (status == 413 && paste_form) {
    return WithVary(
        Reply(413, kHtmlType, RenderPastePage(LanguageOf(request), "", "", Refusal::kTooLarge)));
  }
  if (status == 403 && paste_form) {
    return WithVary(
        Reply(403, kHtmlType,
              RenderNoticePage(LanguageOf(request), "paste.error_heading", "error.cross_site")));
  }
  return Reply(status, "text/plain; charset=utf-8", std::string(text) + "\n");
}

HttpResponse Routes::Refuse(const HttpRequest& request, Answers answers, Refusal refusal,
                            const std::string& retry_after) const {
  // The table row gives a page its status and its text keys. A refusal without a title key is sent
  // with an empty body, which WithVary then leaves alone.
  const RefusalAnswer& answer = AnswerOf(refusal);
  HttpResponse response =
      answers == Answers::kJson
          ? JsonRefusal(refusal)
          : Reply(answer.status, kHtmlType,
                  answer.title_key == nullptr
                      ? std::string()
                      : RenderNoticePage(LanguageOf(request), answer.title_key, answer.text_key));
  // A wait worked out by the caller, such as a throttle's remaining seconds, takes the place of
  // the table's fixed one; returning here keeps the second from being added.
  if (!retry_after.empty()) return response.Header("Retry-After", retry_after);
  return WithRetryAfter(std::move(response), refusal);
}

HttpResponse Routes::ReadFailure(const HttpRequest& request, Answers answers,
                                 const std::string& error) const {
  // The cause goes to the log in both cases, but only the JSON answer repeats it; the page shows
  // the general notice. Refuse adds the Retry-After itself, whereas JsonRefusal does not, hence
  // the wrapper below.
  VendorLog().Write("pasteline serve: the store could not be read: " + error);
  if (answers == Answers::kPage) return Refuse(request, answers, Refusal::kVendorStoreAway);
  return WithRetryAfter(
      JsonRefusal(Refusal::kVendorStoreAway, "the store could not be read: " + error),
      Refusal::kVendorStoreAway);
}

// Returns nothing when every guard named by the bits is passed, otherwise the first refusal. The
// network comes before the password, so an address outside the networks never gets to try one, and
// the form tokens are looked at only after both.
std::optional<HttpResponse> Routes::GuardRefusal(const HttpRequest& request, unsigned guards,
                                                 Answers answers) {
  // An empty list of networks means no restriction by address, and the password alone then guards
  // the vendor's routes.
  if ((guards & kVendorNetworks) != 0 && !settings_.vendor_networks.empty() &&
      !InNetworks(ClientOf(request), settings_.vendor_networks)) {
    return Refused(403, request);
  }
  if ((guards & kVendorPassword) != 0) {
    if (std::optional<HttpResponse> refused = VendorRefusal(request, answers)) return refused;
  }
  // Each kind of form has its own id: the receipt's number, the number mapped by
  // EntitlementFormId, or one fixed id for a new entitlement, which has no number yet. The first
  // two rely on path_id, so PathMatches must have run before.
  if (((guards & kReceiptFormToken) != 0 && !HasFormToken(request, request.path_id)) ||
      ((guards & kEntitlementFormToken) != 0 &&
       !HasFormToken(request, EntitlementFormId(request.path_id))) ||
      ((guards & kNewEntitlementFormToken) != 0 && !HasFormToken(request, kNewEntitlementFormId))) {
    return Refuse(request, answers, Refusal::kFormExpired);
  }
  if ((guards & kNoKeyInUrl) != 0 && KeyInQuery(request)) {
    return Refuse(request, answers, Refusal::kActivateKeyInQuery);
  }
  return std::nullopt;
}

// The order matters: an address that has to wait is refused before its password is compared, so
// even the right password does not end the wait early. Only a request with the right password
// learns whether the store is away.
std::optional<HttpResponse> Routes::VendorRefusal(const HttpRequest& request,
                                                  Answers answers) const {
  if (!settings_.vendor_password) return Refuse(request, answers, Refusal::kVendorOff);
  const std::string client = GuessingKeyOf(ClientOf(request));
  const auto now = std::chrono::steady_clock::now();
  if (const int wait = password_throttle_.WaitSeconds(client, now); wait > 0) {
    return Refuse(request, answers, Refusal::kVendorThrottled, std::to_string(wait));
  }
  const std::string authorization = request.Header("Authorization");
  if (VendorAuthorized(authorization, *settings_.vendor_password)) {
    // An empty list or a missing receipt would say something untrue while the store is away.
    std::string reason;
    if (store_.Available(reason)) return std::nullopt;
    return Refuse(request, answers, Refusal::kVendorStoreAway);
  }
  // A request without an Authorization header is not counted as a wrong password, since browsers
  // send the first one that way and ask for the password only after the challenge below.
  if (!authorization.empty() && password_throttle_.CountFailure(client, now)) {
    std::fprintf(stderr,
                 "pasteline serve: %d wrong vendor passwords from %s within a minute: it waits "
                 "until the minute is over\n",
                 settings_.max_failed_passwords_per_minute, client.c_str());
  }
  // The wait for the whole site is looked at only after the password has failed. Many wrong
  // guesses from elsewhere therefore do not lock out a vendor who sends the right one.
  if (const int wait = password_throttle_.SiteWaitSeconds(now); wait > 0) {
    return Refuse(request, answers, Refusal::kVendorThrottled, std::to_string(wait));
  }
  // The challenge is what makes a browser ask for a name and password; the throttled answers above
  // leave it out.
  return Refuse(request, answers, Refusal::kVendorPassword)
      .Header("WWW-Authenticate", "Basic realm=\"pasteline vendor\", charset=\"UTF-8\"");
}

bool Routes::HasFormToken(const HttpRequest& request, std::int64_t form_id) const {
  // Three things must fit together: the browser's cookie, the id of this form, and the token
  // parameter sent with it.
  return form_guard_.Accepts(FormGuard::CookieOf(request.Header("Cookie")), form_id,
                             request.Param("token"));
}

std::string Routes::FormCookie(const HttpRequest& request, bool& new_cookie) const {
  // A cookie the browser already has is kept, so the tokens of forms open in other tabs still fit
  // it. new_cookie tells WithFormCookie whether there is one to send.
  std::string cookie = FormGuard::CookieOf(request.Header("Cookie"));
  new_cookie = cookie.empty();
  if (new_cookie) cookie = form_guard_.NewCookieValue();
  return cookie;
}

HttpResponse Routes::WithFormCookie(HttpResponse response, const std::string& cookie,
                                    bool new_cookie) const {
  // An empty value is never sent, even when it is marked as new.
  if (new_cookie && !cookie.empty()) {
    // The path limits the cookie to the vendor's pages, HttpOnly hides it from scripts, and
    // SameSite=Strict keeps browsers from sending it with requests that other sites start. Secure
    // depends on a setting because browsers do not send such a cookie over plain HTTP.
    response.Header("Set-Cookie", std::string(FormGuard::kCookieName) + "=" + cookie +
                                      "; Path=/vendor/; HttpOnly; SameSite=Strict" +
                                      (settings_.secure_cookies ? "; Secure" : ""));
  }
  return response;
}

std::string Routes::ClientOf(const HttpRequest& request) const {
  // The paste budget, the network guard and the password throttle all take the address from here,
  // so behind_proxy changes it for all of them at once.
  return http::ClientAddress(request, settings_.behind_proxy);
}

}  // namespace machinedata::serve
