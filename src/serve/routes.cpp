// The website's routes: the table with who each route is for, the policy the table applies to
// every answer, then one short function a route.
#include "serve/routes.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "business/private_links.h"
#include "business/receiving.h"
#include "decode/decode_json.h"
#include "decode/json_string.h"
#include "page_files.h"
#include "render/csv_export.h"
#include "render/html_pages.h"
#include "render/json_answers.h"
#include "render/refusals.h"
#include "serve/origin.h"
#include "serve/replies.h"
#include "serve/text_request.h"
#include "serve/vendor_password.h"

namespace machinedata::serve {

using http::kHtmlType;
using http::kJsonType;
using http::MediaTypeIs;

// "{id}" in a path stands for a receipt number of 1 to 18 digits, "{token}" for a private link's
// token (1 to 128 characters, no "/").
struct RouteTable {
  struct Route {
    const char* method;
    const char* path;
    // kCustomer skips both vendor checks in Apply. The two vendor values pass the same checks and
    // differ in the form of a refusal, a page or JSON.
    Audience audience;
    // Judged in Apply after the answer exists, because kNeverWhenDone depends on its status.
    Caching caching;
    // A handler checks the body's media type and the form token itself where it needs them; the
    // row holds neither.
    HttpResponse (Routes::*handler)(const HttpRequest&);
  };
  static constexpr Audience kCustomer = Audience::kCustomer;
  static constexpr Audience kVendorPage = Audience::kVendorPage;
  static constexpr Audience kVendorApi = Audience::kVendorApi;
  static constexpr Caching kAllowed = Caching::kAllowed;
  static constexpr Caching kNever = Caching::kNever;
  static constexpr Caching kNeverWhenDone = Caching::kNeverWhenDone;
  // The first row that fits both method and path wins. A vendor row marked kCustomer by mistake
  // would be served without network or password check, so the audience is the field to look at
  // twice when adding one.
  static constexpr Route kRoutes[] = {
      {"GET", "/", kCustomer, kAllowed, &Routes::GetPastePage},
      {"POST", "/", kCustomer, kNeverWhenDone, &Routes::PostPasteForm},
      {"GET", "/style.css", kCustomer, kAllowed, &Routes::GetStyle},
      {"GET", "/copy.js", kCustomer, kAllowed, &Routes::GetCopyScript},
      {"GET", "/r/{token}", kCustomer, kNever, &Routes::GetPrivateLink},
      {"GET", "/healthz", kCustomer, kAllowed, &Routes::GetHealth},
      {"POST", "/api/decode", kCustomer, kAllowed, &Routes::PostApiDecode},
      {"POST", "/api/received", kCustomer, kNeverWhenDone, &Routes::PostApiReceived},
      {"GET", "/vendor/received", kVendorPage, kNever, &Routes::GetVendorList},
      {"GET", "/vendor/received.csv", kVendorPage, kNever, &Routes::GetVendorCsv},
      {"GET", "/vendor/received/{id}", kVendorPage, kNever, &Routes::GetVendorReceipt},
      {"POST", "/vendor/received/{id}", kVendorPage, kNever, &Routes::PostVendorIssue},
      {"POST", "/vendor/received/{id}/check", kVendorPage, kNever, &Routes::PostVendorCheck},
      {"GET", "/api/vendor/received", kVendorApi, kNever, &Routes::GetApiVendorList},
      {"GET", "/api/vendor/received/{id}", kVendorApi, kNever, &Routes::GetApiVendorReceipt},
      {"GET", "/api/vendor/received/{id}/licence", kVendorApi, kNever,
       &Routes::GetApiVendorLicences},
      {"POST", "/api/vendor/received/{id}/licence", kVendorApi, kNever,
       &Routes::PostApiVendorIssue},
      {"GET", "/activate", kCustomer, kAllowed, &Routes::GetActivatePage},
      {"POST", "/activate", kCustomer, kNever, &Routes::PostActivateForm},
      {"POST", "/api/activate", kCustomer, kNever, &Routes::PostApiActivate},
      {"GET", "/vendor/entitlements", kVendorPage, kNever, &Routes::GetVendorEntitlements},
      {"GET", "/vendor/entitlements.csv", kVendorPage, kNever, &Routes::GetVendorEntitlementsCsv},
      {"GET", "/vendor/entitlements/{id}", kVendorPage, kNever, &Routes::GetVendorEntitlement},
      {"POST", "/vendor/entitlements/{id}", kVendorPage, kNever, &Routes::PostVendorEntitlement},
      {"GET", "/api/vendor/entitlements", kVendorApi, kNever, &Routes::GetApiVendorEntitlements},
      {"POST", "/api/vendor/entitlements", kVendorApi, kNever, &Routes::PostApiVendorEntitlements},
      {"GET", "/api/vendor/entitlements/{id}", kVendorApi, kNever,
       &Routes::GetApiVendorEntitlement},
      {"PATCH", "/api/vendor/entitlements/{id}", kVendorApi, kNever,
       &Routes::PatchApiVendorEntitlement},
  };

  // The route's answer under the route's policy: the vendor's guard first, then the handler, and
  // what a cache may keep of it.
  static HttpResponse Apply(Routes& routes, const Route& route, const HttpRequest& request) {
    std::optional<HttpResponse> answer;
    // The network is asked before the password, so an address outside the vendor's networks gets
    // no chance to try one and does not count in the throttle.
    if (route.audience != Audience::kCustomer) answer = routes.VendorNetworkRefusal(request);
    if (route.audience != Audience::kCustomer && !answer)
      answer = routes.VendorRefusal(request, route.audience);
    // Runs when no check has filled the answer; after this line it is set on all paths.
    if (!answer) answer = (routes.*route.handler)(request);
    const bool done = answer->status >= 200 && answer->status < 300;
    // Refusals of the vendor checks pass through here too, so on the kNever rows they are kept out
    // of caches like the handlers' answers.
    if (route.caching == Caching::kNever || (route.caching == Caching::kNeverWhenDone && done)) {
      answer->Header("Cache-Control", "no-store");
    }
    return std::move(*answer);
  }
};

namespace {

// Shared by the HTML list and the JSON list, so the same page number shows the same rows in both.
constexpr int kPageSize = 50;
// Receipts a page of the CSV export.
constexpr int kCsvPageSize = 200;
// The machine line of the page rendered for an unknown private link, and never shown.
constexpr char kStandInLine[] = "00-00-00-00-00-00|0|1|586|6|1|601|1|2|0|0.0.0.0|0.0.0.0";
constexpr std::string_view kIdPlaceholder = "{id}";
constexpr std::string_view kTokenPlaceholder = "{token}";
constexpr std::size_t kMaxTokenCharacters = 128;

// A HEAD request runs through the GET row's checks and handler; there are no rows of its own.
bool MethodMatches(std::string_view route_method, std::string_view method) {
  return method == route_method || (method == "HEAD" && route_method == "GET");
}

// True when the path is the route's; its receipt number or token goes to the request.
bool PathMatches(std::string_view route, std::string_view path, HttpRequest& request) {
  std::size_t placeholder = route.find(kIdPlaceholder);
  // Remembered because it decides three things below: the length of the placeholder cut out, the
  // characters allowed, and the request field that is filled.
  const bool is_id = placeholder != std::string_view::npos;
  if (!is_id) placeholder = route.find(kTokenPlaceholder);
  if (placeholder == std::string_view::npos) return route == path;
  const std::string_view prefix = route.substr(0, placeholder);
  const std::string_view suffix =
      route.substr(placeholder + (is_id ? kIdPlaceholder.size() : kTokenPlaceholder.size()));
  // A path must be longer than prefix and suffix together, or the placeholder would stand for
  // nothing: "/r/" alone is no private link. The same test keeps the lengths taken below from
  // going under zero.
  if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
      path.substr(path.size() - suffix.size()) != suffix) {
    return false;
  }
  // With "/api/vendor/received/7/licence" the prefix has 21 characters and the suffix 8 of the 30,
  // so the middle is "7".
  const std::string_view middle =
      path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (!is_id) {
    // Without the test for "/", a token would swallow further path segments, as "a/b" in "/r/a/b".
    if (middle.size() > kMaxTokenCharacters || middle.find('/') != std::string_view::npos) {
      return false;
    }
    request.path_token = std::string(middle);
    return true;
  }
  // The limit is on digits, not on the value: leading zeros count, and whatever passes fits a
  // 64-bit number.
  if (middle.size() > 18) return false;
  for (char c : middle) {
    // Digits alone pass, so "-5" or "+5", which strtoll would read, are no receipt numbers.
    if (c < '0' || c > '9') return false;
  }
  request.path_id = std::strtoll(std::string(middle).c_str(), nullptr, 10);
  return true;
}

// For an API path that matched a row but whose receipt is not in the store. Its reason differs
// from the "not_found" of an unknown path, so a program can tell a wrong number from a wrong URL.
HttpResponse NoSuchReceipt() { return JsonError(404, "no_such_receipt", "no such receipt"); }

// The text of an API request: the body itself, or the JSON object's members; the refusal
// otherwise.
std::optional<HttpResponse> ReadTextRequest(const HttpRequest& request, TextRequest& received) {
  const std::string type = request.Header("Content-Type");
  if (MediaTypeIs(type, "application/json")) {
    std::string error;
    // The parser's own words go out as the message of the 400, so the sender learns what was wrong
    // with the JSON.
    if (ParseJsonTextRequest(request.body, received, error)) return std::nullopt;
    return JsonError(400, "bad_json", error);
  }
  // A missing type is read as plain text. The body is then all text, which leaves the request's
  // parameters as the place for the reference.
  if (type.empty() || MediaTypeIs(type, "text/plain")) {
    received.text = request.body;
    received.reference = request.Param("reference");
    return std::nullopt;
  }
  return JsonError(415, "unsupported_media_type",
                   "send the text as text/plain or application/json");
}

// The requests the HTTP layer or the origin check refuse before any route: words and a reason.
struct EarlyRefusal {
  int status;
  // For a person: the message of a JSON answer, or the whole body of a plain one.
  const char* text;
  // For programs, and sent in JSON answers alone.
  const char* reason;
};
// Refused can be given a status that has no row here; StatusText and ReasonOf then use their
// general words, so a missing row costs precision but not the answer.
constexpr EarlyRefusal kEarlyRefusals[] = {
    {400, "Bad Request", "bad_request"},
    {403, "Forbidden", "cross_site"},
    {408, "Request Timeout", "timeout"},
    {411, "Length Required", "length_required"},
    {413, "Payload Too Large", "too_large"},
    {414, "URI Too Long", "too_many_parameters"},
    {431, "Request Header Fields Too Large", "head_too_large"},
};

// The pointer leads into a constant table and stays valid; null means the status has no row.
const EarlyRefusal* EarlyRefusalOf(int status) {
  for (const EarlyRefusal& refusal : kEarlyRefusals) {
    if (refusal.status == status) return &refusal;
  }
  return nullptr;
}

// A 413 gives "Payload Too Large" from the table; a 502, which has no row, gives "Server Error",
// and a 405 "Request Refused".
const char* StatusText(int status) {
  if (const EarlyRefusal* refusal = EarlyRefusalOf(status)) return refusal->text;
  return status >= 500 ? "Server Error" : "Request Refused";
}

const char* ReasonOf(int status) {
  if (const EarlyRefusal* refusal = EarlyRefusalOf(status)) return refusal->reason;
  return status >= 500 ? "server_error" : "refused";
}

// A page's words follow the browser's Accept-Language: caches must keep one answer a language.
HttpResponse WithVary(HttpResponse response) {
  // Stylesheet, script, CSV and JSON answers do not change with the language, so the header is
  // kept to HTML pages that have a body.
  if (response.content_type == kHtmlType && !response.body.empty()) {
    response.Header("Vary", "Accept-Language");
  }
  return response;
}

// The values are given by position, reference before hardware. The other members keep their
// defaults, among them before_id, which the CSV export sets as it goes.
ReceiptFilter FilterOf(const HttpRequest& request) {
  return {request.Param("reference"), request.Param("hardware")};
}

// True just when the path starts with "/api/"; the same text further along does not count.
bool IsApiPath(const HttpRequest& request) { return request.path.rfind("/api/", 0) == 0; }

}  // namespace

Routes::Routes(RouteSettings settings, ReceiptStore& store)
    : settings_(std::move(settings)),
      store_(store),
      receipt_limit_(settings_.max_receipts_per_minute),
      password_throttle_(settings_.max_failed_passwords_per_minute,
                         settings_.max_site_failed_passwords_per_minute),
      key_throttle_(settings_.max_failed_passwords_per_minute) {
  // The forms are there only with a key, which the servers of one site share.
  if (settings_.licence.key) form_guard_.DeriveKey(PrivateKeySecret(*settings_.licence.key));
}

// The copy of the request is needed: matching a row stores the path's number or token in it, and
// the handler reads it from there.
HttpResponse Routes::Answer(HttpRequest request) {
  if (request.method == "POST" && IsCrossSite(request, settings_.public_origin))
    return Refused(403, request);
  if (http::ForwardedFor(request).find('\0') != std::string::npos) return Refused(400, request);
  // A row is entered at most once: the loop returns with the first match, whatever the handler
  // answers, and does not go on to later rows after a 404.
  for (const RouteTable::Route& route : RouteTable::kRoutes) {
    if (MethodMatches(route.method, request.method) &&
        PathMatches(route.path, request.path, request)) {
      return WithVary(RouteTable::Apply(*this, route, request));
    }
  }
  return WithVary(NotFound(request));
}

HttpResponse Routes::NotFound(const HttpRequest& request) {
  if (IsApiPath(request)) return JsonError(404, "not_found", "Not Found");
  return Reply(404, kHtmlType,
               RenderNoticePage(LanguageOf(request), "notfound.title", "notfound.text"));
}

// Used before a row is chosen and by the vendor's network check, so it tells API from page by the
// path and needs no audience.
HttpResponse Routes::Refused(int status, const HttpRequest& request) {
  if (IsApiPath(request)) return JsonError(status, ReasonOf(status), StatusText(status));
  const bool paste_form = request.method == "POST" && request.path == "/";
  // For the person at the paste form a page is more use than a line of text, so it gets one for
  // too large a text and for a cross-site post. These return early and so need WithVary here.
  if (status == 413 && paste_form) {
    return WithVary(
        Reply(413, kHtmlType, RenderPastePage(LanguageOf(request), "", "", Refusal::kTooLarge)));
  }
  if (status == 403 && paste_form) {
    return WithVary(
        Reply(403, kHtmlType,
              RenderNoticePage(LanguageOf(request), "paste.error_heading", "error.cross_site")));
  }
  return Reply(status, "text/plain; charset=utf-8", std::string(StatusText(status)) + "\n");
}

// Just kVendorApi gets JSON; customers and vendor pages get a notice page in the language of the
// request.
HttpResponse Routes::Refuse(const HttpRequest& request, Audience audience, Refusal refusal,
                            const std::string& retry_after) const {
  const RefusalAnswer& answer = AnswerOf(refusal);
  HttpResponse response =
      audience == Audience::kVendorApi
          ? JsonRefusal(refusal)
          : Reply(answer.status, kHtmlType,
                  answer.title_key == nullptr
                      ? std::string()
                      : RenderNoticePage(LanguageOf(request), answer.title_key, answer.text_key));
  // The caller's wait comes from a running throttle and is more exact than the table's, so it wins
  // when given.
  if (!retry_after.empty()) return response.Header("Retry-After", retry_after);
  return WithRetryAfter(std::move(response), refusal);
}

std::string Routes::ClientOf(const HttpRequest& request) const {
  return http::ClientAddress(request, settings_.behind_proxy);
}

HttpResponse Routes::GetPastePage(const HttpRequest& request) {
  return Reply(200, kHtmlType, RenderPastePage(LanguageOf(request), "", ""));
}

HttpResponse Routes::PostPasteForm(const HttpRequest& request) {
  const Language language = LanguageOf(request);
  // The refusal comes before the parameters are read, and the form is shown empty.
  if (MediaTypeIs(request.Header("Content-Type"), "multipart/form-data")) {
    return Reply(StatusOf(Refusal::kMultipart), kHtmlType,
                 RenderPastePage(language, "", "", Refusal::kMultipart));
  }
  const TextRequest received{request.Param("text"), request.Param("reference")};
  // The client's address goes along because Receive is handed the limiter too; its refusal comes
  // back in the outcome like that of an unreadable text.
  const ReceiveOutcome outcome = Receive(store_, receipt_limit_, ClientOf(request), received);
  if (outcome.refusal == Refusal::kNone) {
    return Reply(200, kHtmlType,
                 RenderReceivedPage(language, outcome.receipt, outcome.private_link_token));
  }
  const DecodeError error = outcome.decoded.error_kind;
  // The page gets back the text and the reference that were sent, so a person can correct them
  // without pasting again. The decode error refines both the status and the words.
  return WithRetryAfter(
      Reply(StatusOf(outcome.refusal, error), kHtmlType,
            RenderPastePage(language, received.text, received.reference, outcome.refusal, error)),
      outcome.refusal);
}

HttpResponse Routes::GetStyle(const HttpRequest&) {
  return Reply(200, "text/css; charset=utf-8", std::string(page_files::kStyleCss.content));
}

HttpResponse Routes::GetCopyScript(const HttpRequest&) {
  return Reply(200, "text/javascript; charset=utf-8", std::string(page_files::kCopyJs.content));
}

// A page is rendered whether or not the token is known, so that both cases do about the same work
// and the answer's time says little about the token. Leaving early for an unknown token would undo
// that.
PrivateLinkLookup LookUpPrivateLink(ReceiptStore& store, std::string_view token,
                                    Language language) {
  PrivateLinkLookup found;
  // The store is asked by the token's hash and is not given the token itself.
  found.receipt = store.FindByPrivateLink(PrivateLinkHash(token));
  Receipt stand_in;
  if (!found.receipt) stand_in.readings = ReadingsOf({kStandInLine});
  found.page = RenderPrivateLinkPage(language, found.receipt ? *found.receipt : stand_in);
  return found;
}

HttpResponse Routes::GetPrivateLink(const HttpRequest& request) {
  PrivateLinkLookup found = LookUpPrivateLink(store_, request.path_token, LanguageOf(request));
  // "Not found" would be untrue while the store is away; both kinds of token ask, for the same
  // time.
  std::string reason;
  const bool store_available = store_.Available(reason);
  // An unknown token and a store that is away both leave the receipt empty. This tells them apart,
  // so that a good link is not reported as missing during an outage.
  if (!found.receipt && !store_available) {
    return Refuse(request, Audience::kCustomer, Refusal::kLinkStoreAway);
  }
  if (!found.receipt) return NotFound(request);
  return Reply(200, kHtmlType, std::move(found.page));
}

HttpResponse Routes::GetHealth(const HttpRequest&) {
  std::string reason;
  if (store_.Available(reason)) return Json(200, "{\"status\": \"ok\"}");
  // The reason's detail (the database's host and port) is for the operator, not the public.
  std::fprintf(stderr, "pasteline serve: the store is unavailable: %s\n", reason.c_str());
  std::string body = "{\"status\": \"unavailable\", \"reason\": ";
  // Keeps what stands before the first colon: "cannot connect: host 5432" would go out as "cannot
  // connect". Without a colon, find gives npos and the whole reason is sent, so a store has to put
  // its details after one.
  AppendJsonString(body, reason.substr(0, reason.find(':')), JsonBytes::kUtf8);
  // The 503 lets a monitor see the trouble from the status alone; the refusal table supplies the
  // time to try again.
  return WithRetryAfter(Json(503, body + "}"), Refusal::kStoreUnavailable);
}

HttpResponse Routes::PostApiDecode(const HttpRequest& request) {
  TextRequest received;
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const DecodeResult result = DecodePastedText(received.text);
  // A text that is not kInvalid answers 200, whatever else the result reports. Nothing is stored
  // and the receipt limit is not asked.
  return Json(result.status == DecodeStatus::kInvalid ? 422 : 200, DecodeResultJson(result));
}

HttpResponse Routes::PostApiReceived(const HttpRequest& request) {
  TextRequest received;
  // A body that cannot be read as a request is answered here, before Receive, and so does not
  // count against the client's limit.
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const ReceiveOutcome outcome = Receive(store_, receipt_limit_, ClientOf(request), received);
  if (outcome.refusal == Refusal::kNone) {
    // No token means no private link, and the empty string says so to the renderer; otherwise the
    // bare "/r/" would look like one.
    const std::string link =
        outcome.private_link_token.empty() ? std::string() : "/r/" + outcome.private_link_token;
    // The Location is a vendor's address: the sender can quote it, but opening it takes the
    // vendor's password.
    return Json(201, RenderReceiptJson(outcome.receipt, link))
        .Header("Location", "/api/vendor/received/" + std::to_string(outcome.receipt.id));
  }
  const DecodeError error = outcome.decoded.error_kind;
  const int status = StatusOf(outcome.refusal, error);
  // An unreadable text gets the same JSON as "/api/decode" gives for it, so a client can use one
  // parser for both. Where the decode error leads to another status, the ordinary refusal is sent.
  if (outcome.refusal == Refusal::kUnreadable && status == 422) {
    return Json(status, DecodeResultJson(outcome.decoded));
  }
  return WithRetryAfter(JsonRefusal(outcome.refusal, error), outcome.refusal);
}

std::optional<HttpResponse> Routes::VendorNetworkRefusal(const HttpRequest& request) {
  // No networks set means no limit by address, so the password check alone decides.
  if (settings_.vendor_networks.empty() || InNetworks(ClientOf(request), settings_.vendor_networks))
    return std::nullopt;
  return Refused(403, request);
}

std::optional<HttpResponse> Routes::VendorRefusal(const HttpRequest& request,
                                                  Audience audience) const {
  // Without a password set, the whole vendor area answers as switched off. This also has to come
  // before the comparison, which dereferences the setting.
  if (!settings_.vendor_password) return Refuse(request, audience, Refusal::kVendorOff);
  const std::string client = GuessingKeyOf(ClientOf(request));
  const auto now = std::chrono::steady_clock::now();
  // The wait holds for the right password too, since it is tested before the comparison.
  if (const int wait = password_throttle_.WaitSeconds(client, now); wait > 0) {
    return Refuse(request, audience, Refusal::kVendorThrottled, std::to_string(wait));
  }
  const std::string authorization = request.Header("Authorization");
  if (VendorAuthorized(authorization, *settings_.vendor_password)) {
    // An empty list or a missing receipt would say something untrue while the store is away.
    std::string reason;
    // The right password lets the request in just while the store answers; the reason is not used
    // here.
    if (store_.Available(reason)) return std::nullopt;
    return Refuse(request, audience, Refusal::kVendorStoreAway);
  }
  // An absent header is not a wrong password: browsers send none until they are asked. Counting it
  // would lock out people who had not typed anything yet.
  if (!authorization.empty() && password_throttle_.CountFailure(client, now)) {
    std::fprintf(stderr,
                 "pasteline serve: %d wrong vendor passwords from %s within a minute: it waits "
                 "until the minute is over\n",
                 settings_.max_failed_passwords_per_minute, client.c_str());
  }
  // Placed after the comparison so that many wrong guesses from elsewhere do not keep out a vendor
  // who knows the password.
  if (const int wait = password_throttle_.SiteWaitSeconds(now); wait > 0) {
    return Refuse(request, audience, Refusal::kVendorThrottled, std::to_string(wait));
  }
  return Refuse(request, audience, Refusal::kVendorPassword)
      .Header("WWW-Authenticate", "Basic realm=\"pasteline vendor\", charset=\"UTF-8\"");
}

HttpResponse Routes::GetVendorList(const HttpRequest& request) {
  const ReceiptFilter filter = FilterOf(request);
  const int page = PageOf(request);
  std::int64_t total = 0;
  const std::vector<Receipt> receipts =
      store_.List(filter, (page - 1) * kPageSize, kPageSize, total);
  // Rounds up: 100 receipts make (100 + 49) / 50 = 2 pages and 101 make 3. An empty list still
  // counts as one page, so that "page 1 of 1" holds.
  const int pages = total == 0 ? 1 : static_cast<int>((total + kPageSize - 1) / kPageSize);
  return Reply(200, kHtmlType,
               RenderVendorListPage(LanguageOf(request), filter, receipts, page, pages));
}

HttpResponse Routes::GetApiVendorList(const HttpRequest& request) {
  const int page = PageOf(request);
  std::int64_t total = 0;
  const std::vector<Receipt> receipts =
      store_.List(FilterOf(request), (page - 1) * kPageSize, kPageSize, total);
  // The total and the page size go out with the rows, so a client can work out for itself how many
  // pages there are.
  return Json(200, RenderReceiptListJson(receipts, total, page, kPageSize));
}

// Sends a CSV in parts instead of building it whole in memory: the header line first, then what
// next_page yields until it returns false.
HttpResponse Routes::CsvDownload(std::string header, CsvPage next_page,
                                 const std::string& file_name) {
  struct Download {
    std::string header;
    CsvPage next_page;
    bool done = false;
  };
  // The state is shared because it has to outlive this call and change from part to part, and
  // copies of the callback must go on from the same place.
  auto download = std::make_shared<Download>(Download{std::move(header), std::move(next_page)});
  HttpResponse response = Reply(200, "text/csv; charset=utf-8", "");
  // The callback holds this, so the Routes object must live until the download is over. It returns
  // true with a filled part for more, true with the part untouched at the end, and false when the
  // download has to be given up.
  response.next_part = [this, download](std::string& part) {
    if (!download->header.empty()) {
      part = std::move(download->header);
      // A string that was moved from may hold anything, and its emptiness is the sign that the
      // header has been sent, so it is cleared.
      download->header.clear();
      return true;
    }
    if (download->done) return true;
    if (!download->next_page(part)) {
      download->done = true;
      std::string reason;
      // An empty page can mean the last row or a store that is away. Returning false in the second
      // case keeps a cut file from passing for a complete one.
      return store_.Available(reason);  // no page while the store is away is no end
    }
    return true;
  };
  // The name is put between quotes as it is, so callers must not pass one with a quote mark or a
  // line break.
  return response.Header("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
}

// Each page the receipts older than the last one sent, so that receipts that arrive meanwhile
// neither repeat nor shift a row.
HttpResponse Routes::GetVendorCsv(const HttpRequest& request) {
  // Shared with the callback, which moves before_id on after each page; the filter is where the
  // download remembers its position.
  auto filter = std::make_shared<ReceiptFilter>(FilterOf(request));
  return CsvDownload(
      RenderCsvHeader(),
      [this, filter](std::string& rows) {
        std::int64_t total = 0;
        // The offset stays 0 because before_id does the stepping. With receipts 250 to 1, newest
        // first, the first page ends at 51, the second starts at 50, and the third is empty.
        const std::vector<Receipt> page = store_.List(*filter, 0, kCsvPageSize, total);
        if (page.empty()) return false;
        // This relies on the list coming newest first, so that the last row has the smallest
        // number. Another order would skip or repeat rows.
        filter->before_id = page.back().id;
        rows = RenderCsvRows(page);
        return true;
      },
      "received.csv");
}

// The page, the issue form and the check form all answer through here, which is why the form token
// and the issuing flag are set here and not by the callers.
HttpResponse Routes::VendorReceiptAnswer(const HttpRequest& request, int status,
                                         const Receipt& receipt, LicencePanel panel) {
  bool new_cookie = false;
  const std::string cookie = FormCookie(request, new_cookie);
  panel.issuing = settings_.licence.key != nullptr;
  // The token is made from the very cookie that goes out with the response, or the next post would
  // be refused. The receipt's number ties it to this one form.
  panel.form_token = form_guard_.Token(cookie, receipt.id);
  PreviousBasis basis = PreviousBasis::kReference;
  const std::optional<Receipt> previous = store_.Previous(receipt, basis);
  return WithFormCookie(
      Reply(status, kHtmlType,
            RenderVendorReceiptPage(LanguageOf(request), receipt, previous, basis, panel)),
      cookie, new_cookie);
}

std::string Routes::FormCookie(const HttpRequest& request, bool& new_cookie) const {
  std::string cookie = FormGuard::CookieOf(request.Header("Cookie"));
  new_cookie = cookie.empty();
  if (new_cookie) cookie = form_guard_.NewCookieValue();
  return cookie;
}

HttpResponse Routes::WithFormCookie(HttpResponse response, const std::string& cookie,
                                    bool new_cookie) const {
  // Nothing is sent when the browser already holds the cookie or when there is no value to give.
  if (new_cookie && !cookie.empty()) {
    // HttpOnly keeps scripts from reading it, and SameSite=Strict keeps browsers from sending it
    // along with another site's requests.
    response.Header("Set-Cookie", std::string(FormGuard::kCookieName) + "=" + cookie +
                                      "; Path=/vendor/; HttpOnly; SameSite=Strict" +
                                      (settings_.secure_cookies ? "; Secure" : ""));
  }
  return response;
}

std::optional<HttpResponse> Routes::FormRefusal(const HttpRequest& request) const {
  // The number in the path has to be the one the token was made for, so a token from receipt 5
  // does not serve to post to receipt 6.
  if (form_guard_.Accepts(FormGuard::CookieOf(request.Header("Cookie")), request.path_id,
                          request.Param("token"))) {
    return std::nullopt;
  }
  return Refuse(request, Audience::kVendorPage, Refusal::kFormExpired);
}

HttpResponse Routes::GetVendorReceipt(const HttpRequest& request) {
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request);
  LicencePanel panel;
  // The form opens with the default fields; today is passed in because a default may depend on the
  // day.
  panel.fields = DefaultLicenceFields(settings_.licence, TodayInDays());
  return VendorReceiptAnswer(request, 200, *receipt, std::move(panel));
}

HttpResponse Routes::PostVendorIssue(const HttpRequest& request) {
  // The token is checked before the store is read or anything is issued.
  if (std::optional<HttpResponse> refused = FormRefusal(request)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request);
  LicencePanel panel;
  // Filled by position, in the order product, expires, features, tolerance, required. They go back
  // to the page when a later step stops, so the vendor's entries are not lost.
  panel.fields = {request.Param("product"), request.Param("expires"), request.Param("features"),
                  request.Param("tolerance"), request.Param("required")};
  if (!settings_.licence.key) {
    return VendorReceiptAnswer(request, StatusOf(Refusal::kIssueOff), *receipt, panel);
  }
  // A receipt that already has a licence needs a second, deliberate step. The first post issues
  // nothing and comes back with 200 and panel.confirm set; a post with confirm=yes goes on.
  if (!receipt->licences.empty() && request.Param("confirm") != "yes") {
    panel.confirm = true;
    return VendorReceiptAnswer(request, 200, *receipt, panel);
  }
  // Read once, so that the licence and the fields shown after it belong to the same day even
  // around midnight.
  const int32_t today = TodayInDays();
  const IssueOutcome outcome =
      IssueLicence(store_, settings_.licence, *receipt, panel.fields, today);
  if (outcome.refusal != Refusal::kNone) {
    panel.refusal = outcome.refusal;
    return VendorReceiptAnswer(request, StatusOf(outcome.refusal), *receipt, panel);
  }
  // The licence is added to a copy, which lets the page show it without reading the store again.
  Receipt issued = *receipt;
  issued.licences.push_back(outcome.licence);
  // The entries have been used, so the form goes back to its defaults for the next licence.
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  return VendorReceiptAnswer(request, 200, issued, panel);
}

HttpResponse Routes::PostVendorCheck(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = FormRefusal(request)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request);
  LicencePanel panel;
  const int32_t today = TodayInDays();
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  // Checking needs the key as much as issuing does, and the dereference below depends on this
  // return.
  if (!settings_.licence.key) {
    return VendorReceiptAnswer(request, StatusOf(Refusal::kIssueOff), *receipt, panel);
  }
  // Tells the page that a check took place; the pasted licence is kept so that it can be shown
  // beside the result. Whatever the result, the status is 200, since the check itself worked.
  panel.checked = true;
  panel.checked_licence = request.Param("licence");
  panel.check =
      CheckLicenceForReceipt(panel.checked_licence, *settings_.licence.key, *receipt, today);
  return VendorReceiptAnswer(request, 200, *receipt, panel);
}

HttpResponse Routes::GetApiVendorLicences(const HttpRequest& request) {
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NoSuchReceipt();
  return Json(200, RenderLicenceListJson(*receipt));
}

// Only a JSON body: a page of another site cannot send one without the browser asking first.
HttpResponse Routes::PostApiVendorIssue(const HttpRequest& request) {
  if (!MediaTypeIs(request.Header("Content-Type"), "application/json")) {
    return JsonError(415, "unsupported_media_type",
                     "send the licence's fields as application/json");
  }
  // Asked before the receipt is looked up, so with no key the answer is the same for known and
  // unknown numbers.
  if (!settings_.licence.key) return Refuse(request, Audience::kVendorApi, Refusal::kIssueOff);
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NoSuchReceipt();
  const int32_t today = TodayInDays();
  // The defaults are set first and the parser is handed them to write over, so parsing must come
  // after this line.
  LicenceFields fields = DefaultLicenceFields(settings_.licence, today);
  std::string error;
  // After a parse error the fields may be half written, so nothing is issued from them.
  if (!ParseJsonLicenceRequest(request.body, fields, error)) {
    return JsonError(400, "bad_json", error);
  }
  const IssueOutcome outcome = IssueLicence(store_, settings_.licence, *receipt, fields, today);
  if (outcome.refusal != Refusal::kNone) {
    return Refuse(request, Audience::kVendorApi, outcome.refusal);
  }
  // The Location names the receipt's list of licences, where the new one can be read, as a single
  // licence has no address of its own in the table.
  return Json(201, RenderLicenceJson(outcome.licence))
      .Header("Location", "/api/vendor/received/" + std::to_string(receipt->id) + "/licence");
}

HttpResponse Routes::GetApiVendorReceipt(const HttpRequest& request) {
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NoSuchReceipt();
  PreviousBasis basis = PreviousBasis::kReference;
  // The call can change basis, so it has to come before the rendering that reads it. No earlier
  // receipt is an ordinary case: the empty optional is passed on and the answer stays 200.
  const std::optional<Receipt> previous = store_.Previous(*receipt, basis);
  return Json(200, RenderReceiptDetailJson(*receipt, previous, basis));
}

}  // namespace machinedata::serve
