// The website's routes: the table first, then one short function a route.
#include "serve/routes.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decode/decode_json.h"
#include "decode/json_string.h"
#include "page_files.h"
#include "serve/csv_export.h"
#include "serve/html_pages.h"
#include "serve/json_answers.h"
#include "serve/receiving.h"
#include "serve/text_request.h"

namespace machinedata::serve {

// "{id}" in a path stands for a receipt number of 1 to 18 digits, "{token}" for a private link's
// token (1 to 128 characters, no "/").
struct RouteTable {
  struct Route {
    const char* method;
    const char* path;
    HttpResponse (Routes::*handler)(const HttpRequest&);
  };
  static constexpr Route kRoutes[] = {
      {"GET", "/", &Routes::PastePage},
      {"POST", "/", &Routes::PasteForm},
      {"GET", "/style.css", &Routes::Style},
      {"GET", "/copy.js", &Routes::CopyScript},
      {"GET", "/r/{token}", &Routes::PrivateLink},
      {"GET", "/healthz", &Routes::Health},
      {"POST", "/api/decode", &Routes::ApiDecode},
      {"POST", "/api/received", &Routes::ApiReceived},
      {"GET", "/vendor/received", &Routes::VendorList},
      {"GET", "/vendor/received.csv", &Routes::VendorCsv},
      {"GET", "/vendor/received/{id}", &Routes::VendorReceipt},
      {"POST", "/vendor/received/{id}", &Routes::VendorIssue},
      {"POST", "/vendor/received/{id}/check", &Routes::VendorCheck},
      {"GET", "/api/vendor/received", &Routes::ApiVendorList},
      {"GET", "/api/vendor/received/{id}", &Routes::ApiVendorReceipt},
      {"GET", "/api/vendor/received/{id}/licence", &Routes::ApiVendorLicences},
      {"POST", "/api/vendor/received/{id}/licence", &Routes::ApiVendorIssue},
  };
};

namespace {

constexpr int kPageSize = 50;
// When to send again a receipt the store could not take (its database away).
constexpr char kStoreRetrySeconds[] = "5";
// The machine line of the page rendered for an unknown private link, and never shown.
constexpr char kStandInLine[] = "00-00-00-00-00-00|0|1|586|6|1|601|1|2|0|0.0.0.0|0.0.0.0";
constexpr std::string_view kIdPlaceholder = "{id}";
constexpr std::string_view kTokenPlaceholder = "{token}";
constexpr std::size_t kMaxTokenCharacters = 128;

// True when the path is the route's; its receipt number or token goes to the request.
bool PathMatches(std::string_view route, std::string_view path, HttpRequest& request) {
  std::size_t placeholder = route.find(kIdPlaceholder);
  const bool is_id = placeholder != std::string_view::npos;
  if (!is_id) placeholder = route.find(kTokenPlaceholder);
  if (placeholder == std::string_view::npos) return route == path;
  const std::string_view prefix = route.substr(0, placeholder);
  const std::string_view suffix =
      route.substr(placeholder + (is_id ? kIdPlaceholder.size() : kTokenPlaceholder.size()));
  if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
      path.substr(path.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view middle =
      path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (!is_id) {
    if (middle.size() > kMaxTokenCharacters || middle.find('/') != std::string_view::npos) {
      return false;
    }
    request.path_token = std::string(middle);
    return true;
  }
  if (middle.size() > 18) return false;
  for (char c : middle) {
    if (c < '0' || c > '9') return false;
  }
  request.path_id = std::strtoll(std::string(middle).c_str(), nullptr, 10);
  return true;
}

HttpResponse Reply(int status, std::string content_type, std::string body) {
  HttpResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

HttpResponse Json(int status, std::string body) {
  return Reply(status, kJsonType, std::move(body));
}

// The text of an API request: the body itself, or the JSON object's members; the refusal
// otherwise.
std::optional<HttpResponse> ReadTextRequest(const HttpRequest& request, TextRequest& received) {
  const std::string type = request.Header("Content-Type");
  if (MediaTypeIs(type, "application/json")) {
    std::string error;
    if (ParseJsonTextRequest(request.body, received, error)) return std::nullopt;
    return Json(400, JsonError(error));
  }
  if (type.empty() || MediaTypeIs(type, "text/plain")) {
    received.text = request.body;
    received.reference = request.Param("reference");
    return std::nullopt;
  }
  return Json(415, JsonError("send the text as text/plain or application/json"));
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return status >= 500 ? "Server Error" : "Request Refused";
  }
}

// A page's words follow the browser's Accept-Language: caches must keep one answer a language.
HttpResponse WithVary(HttpResponse response) {
  if (response.content_type == kHtmlType && !response.body.empty()) {
    response.Header("Vary", "Accept-Language");
  }
  return response;
}

// A post that a page of another site made: its Origin names another host, or it hides its origin
// and the browser says it came from elsewhere. Clients that are not browsers send neither.
bool IsCrossSite(const HttpRequest& request) {
  const std::string fetch_site = request.Header("Sec-Fetch-Site");
  if (fetch_site == "cross-site" || fetch_site == "same-site") return true;
  const std::string origin = request.Header("Origin");
  if (origin.empty()) return false;
  if (origin == "null") return fetch_site != "same-origin";
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return true;
  const std::string host = origin.substr(scheme_end + 3);
  const std::string own = request.Header("Host");
  if (host.size() != own.size()) return true;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(host[i])) !=
        std::tolower(static_cast<unsigned char>(own[i]))) {
      return true;
    }
  }
  return false;
}

int PageOf(const HttpRequest& request) {
  const long number = std::strtol(request.Param("page").c_str(), nullptr, 10);
  return number >= 1 && number <= 1000000 ? static_cast<int>(number) : 1;
}

ReceiptFilter FilterOf(const HttpRequest& request) {
  return {request.Param("reference"), request.Param("hardware")};
}

int StatusOf(Refusal refusal, DecodeError error) {
  switch (refusal) {
    case Refusal::kNone:
      return 201;
    case Refusal::kBadReference:
      return 422;
    case Refusal::kTooMany:
      return 429;
    case Refusal::kUnreadable:
      return error == DecodeError::kDecoderFault ? 500 : 422;
    case Refusal::kTooLarge:
      return 413;
    case Refusal::kUtf16:
    case Refusal::kPastedTwice:
      return 422;
    case Refusal::kMultipart:
      return 415;
    case Refusal::kStoreUnavailable:
      break;
  }
  return 503;
}

}  // namespace

Routes::Routes(RouteSettings settings, ReceiptStore& store)
    : settings_(std::move(settings)),
      store_(store),
      receipt_limit_(settings_.max_receipts_per_minute),
      password_throttle_(settings_.max_failed_passwords_per_minute) {
  // The forms are there only with a key, which the servers of one site share.
  if (settings_.licence.key) form_guard_.DeriveKey(PrivateKeySecret(*settings_.licence.key));
}

HttpResponse Routes::Answer(HttpRequest request) {
  if (request.method == "POST" && IsCrossSite(request)) return Refused(403, request);
  for (const RouteTable::Route& route : RouteTable::kRoutes) {
    if (request.method != route.method && !(request.method == "HEAD" && route.method[0] == 'G')) {
      continue;
    }
    if (PathMatches(route.path, request.path, request)) {
      return WithVary((this->*route.handler)(request));
    }
  }
  return WithVary(NotFound(request));
}

HttpResponse Routes::NotFound(const HttpRequest& request) {
  if (request.path.rfind("/api/", 0) == 0) return Json(404, JsonError("Not Found"));
  return Reply(404, kHtmlType, NoticePage(LanguageOf(request), "notfound.title", "notfound.text"));
}

HttpResponse Routes::Refused(int status, const HttpRequest& request) {
  if (request.path.rfind("/api/", 0) == 0) return Json(status, JsonError(StatusText(status)));
  if (status == 413 && request.method == "POST" && request.path == "/") {
    return WithVary(
        Reply(413, kHtmlType, serve::PastePage(LanguageOf(request), "", "", Refusal::kTooLarge)));
  }
  if (status == 403 && request.method == "POST" && request.path == "/") {
    return WithVary(
        Reply(403, kHtmlType,
              NoticePage(LanguageOf(request), "paste.error_heading", "error.cross_site")));
  }
  return Reply(status, "text/plain; charset=utf-8", std::string(StatusText(status)) + "\n");
}

HttpResponse Routes::PastePage(const HttpRequest& request) {
  return Reply(200, kHtmlType, serve::PastePage(LanguageOf(request), "", ""));
}

HttpResponse Routes::PasteForm(const HttpRequest& request) {
  const Language language = LanguageOf(request);
  if (MediaTypeIs(request.Header("Content-Type"), "multipart/form-data")) {
    return Reply(415, kHtmlType, serve::PastePage(language, "", "", Refusal::kMultipart));
  }
  const TextRequest received{request.Param("text"), request.Param("reference")};
  const ReceiveOutcome outcome =
      Receive(store_, receipt_limit_, ClientAddress(request, settings_.behind_proxy), received);
  if (outcome.refusal == Refusal::kNone) {
    // The page holds the private link: no cache keeps it.
    return Reply(200, kHtmlType,
                 ReceivedPage(language, outcome.receipt, outcome.private_link_token))
        .Header("Cache-Control", "no-store");
  }
  HttpResponse response = Reply(StatusOf(outcome.refusal, outcome.decoded.error_kind), kHtmlType,
                                serve::PastePage(language, received.text, received.reference,
                                                 outcome.refusal, outcome.decoded.error_kind));
  if (outcome.refusal == Refusal::kTooMany) response.Header("Retry-After", "60");
  if (outcome.refusal == Refusal::kStoreUnavailable) {
    response.Header("Retry-After", kStoreRetrySeconds);
  }
  return response;
}

HttpResponse Routes::Style(const HttpRequest&) {
  return Reply(200, "text/css; charset=utf-8", std::string(page_files::kStyleCss.content));
}

HttpResponse Routes::CopyScript(const HttpRequest&) {
  return Reply(200, "text/javascript; charset=utf-8", std::string(page_files::kCopyJs.content));
}

// A known and an unknown token take the same steps: the same lookups, a reading's facts read and
// a page rendered (for an unknown one, of a stand-in receipt of one reading, as most receipts are).
HttpResponse Routes::PrivateLink(const HttpRequest& request) {
  const std::optional<Receipt> receipt =
      store_.FindByPrivateLink(PrivateLinkHash(request.path_token));
  Receipt stand_in;
  if (!receipt) stand_in.readings = ReadingsOf({kStandInLine});
  std::string page = PrivateLinkPage(LanguageOf(request), receipt ? *receipt : stand_in);
  // "Not found" would be untrue while the store is away; both kinds of token ask, for the same
  // time.
  std::string reason;
  const bool store_available = store_.Available(reason);
  if (!receipt && !store_available) {
    return Reply(503, kHtmlType,
                 NoticePage(LanguageOf(request), "link.store_away_title", "link.store_away"))
        .Header("Cache-Control", "no-store")
        .Header("Retry-After", kStoreRetrySeconds);
  }
  if (!receipt) return NotFound(request).Header("Cache-Control", "no-store");
  return Reply(200, kHtmlType, std::move(page)).Header("Cache-Control", "no-store");
}

HttpResponse Routes::Health(const HttpRequest&) {
  std::string reason;
  if (store_.Available(reason)) return Json(200, "{\"status\": \"ok\"}");
  std::string body = "{\"status\": \"unavailable\", \"reason\": ";
  AppendJsonString(body, reason, JsonBytes::kUtf8);
  return Json(503, body + "}").Header("Retry-After", kStoreRetrySeconds);
}

HttpResponse Routes::ApiDecode(const HttpRequest& request) {
  TextRequest received;
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const DecodeResult result = DecodePastedText(received.text);
  return Json(result.status == DecodeStatus::kInvalid ? 422 : 200, DecodeResultJson(result));
}

HttpResponse Routes::ApiReceived(const HttpRequest& request) {
  TextRequest received;
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const ReceiveOutcome outcome =
      Receive(store_, receipt_limit_, ClientAddress(request, settings_.behind_proxy), received);
  const int status = StatusOf(outcome.refusal, outcome.decoded.error_kind);
  switch (outcome.refusal) {
    case Refusal::kNone:
      return Json(status, ReceiptJson(outcome.receipt, outcome.private_link_token.empty()
                                                           ? std::string()
                                                           : "/r/" + outcome.private_link_token))
          .Header("Location", "/api/vendor/received/" + std::to_string(outcome.receipt.id))
          .Header("Cache-Control", "no-store");
    case Refusal::kUnreadable:
      if (status == 422) return Json(status, DecodeResultJson(outcome.decoded));
      break;
    case Refusal::kTooMany:
      return Json(status, JsonError(RefusalText(Language::kEnglish, outcome.refusal,
                                                outcome.decoded.error_kind)))
          .Header("Retry-After", "60");
    case Refusal::kStoreUnavailable:
      return Json(status, JsonError(RefusalText(Language::kEnglish, outcome.refusal,
                                                outcome.decoded.error_kind)))
          .Header("Retry-After", kStoreRetrySeconds);
    case Refusal::kBadReference:
    case Refusal::kTooLarge:
    case Refusal::kUtf16:
    case Refusal::kPastedTwice:
    case Refusal::kMultipart:
      break;
  }
  return Json(status, JsonError(RefusalText(Language::kEnglish, outcome.refusal,
                                            outcome.decoded.error_kind)));
}

std::optional<HttpResponse> Routes::VendorRefusal(const HttpRequest& request, bool json) const {
  if (!settings_.vendor_password) {
    return Reply(403, json ? kJsonType : kHtmlType,
                 json ? JsonError(PageText(Language::kEnglish, "vendor.off_text"))
                      : NoticePage(LanguageOf(request), "vendor.off_title", "vendor.off_text"))
        .Header("Cache-Control", "no-store");
  }
  const std::string client = ClientAddress(request, settings_.behind_proxy);
  const auto now = std::chrono::steady_clock::now();
  if (const int wait = password_throttle_.WaitSeconds(client, now); wait > 0) {
    return Reply(
               429, json ? kJsonType : kHtmlType,
               json ? JsonError(PageText(Language::kEnglish, "vendor.throttled"))
                    : NoticePage(LanguageOf(request), "vendor.throttled_title", "vendor.throttled"))
        .Header("Cache-Control", "no-store")
        .Header("Retry-After", std::to_string(wait));
  }
  const std::string authorization = request.Header("Authorization");
  if (VendorAuthorized(authorization, *settings_.vendor_password)) {
    // An empty list or a missing receipt would say something untrue while the store is away.
    std::string reason;
    if (store_.Available(reason)) return std::nullopt;
    return Reply(503, json ? kJsonType : kHtmlType,
                 json ? JsonError(PageText(Language::kEnglish, "vendor.store_away"))
                      : NoticePage(LanguageOf(request), "vendor.store_away_title",
                                   "vendor.store_away"))
        .Header("Cache-Control", "no-store")
        .Header("Retry-After", kStoreRetrySeconds);
  }
  if (!authorization.empty() && password_throttle_.CountFailure(client, now)) {
    std::fprintf(stderr,
                 "pasteline serve: %d wrong vendor passwords from %s within a minute: it waits "
                 "until the minute is over\n",
                 settings_.max_failed_passwords_per_minute, client.c_str());
  }
  return Reply(401, json ? kJsonType : kHtmlType,
               json ? JsonError("the vendor password is needed") : "")
      .Header("Cache-Control", "no-store")
      .Header("WWW-Authenticate", "Basic realm=\"pasteline vendor\", charset=\"UTF-8\"");
}

HttpResponse Routes::VendorList(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, false)) return *refused;
  const ReceiptFilter filter = FilterOf(request);
  const int page = PageOf(request);
  std::int64_t total = 0;
  const std::vector<Receipt> receipts =
      store_.List(filter, (page - 1) * kPageSize, kPageSize, total);
  const int pages = total == 0 ? 1 : static_cast<int>((total + kPageSize - 1) / kPageSize);
  return Reply(200, kHtmlType, VendorListPage(LanguageOf(request), filter, receipts, page, pages))
      .Header("Cache-Control", "no-store");
}

HttpResponse Routes::ApiVendorList(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, true)) return *refused;
  const int page = PageOf(request);
  std::int64_t total = 0;
  const std::vector<Receipt> receipts =
      store_.List(FilterOf(request), (page - 1) * kPageSize, kPageSize, total);
  return Json(200, ReceiptListJson(receipts, total, page, kPageSize))
      .Header("Cache-Control", "no-store");
}

HttpResponse Routes::VendorCsv(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, false)) return *refused;
  std::int64_t total = 0;
  const std::vector<Receipt> receipts = store_.List(FilterOf(request), 0, INT32_MAX, total);
  return Reply(200, "text/csv; charset=utf-8", ReceiptsCsv(receipts))
      .Header("Cache-Control", "no-store")
      .Header("Content-Disposition", "attachment; filename=\"received.csv\"");
}

HttpResponse Routes::VendorReceiptAnswer(const HttpRequest& request, int status,
                                         const Receipt& receipt, LicencePanel panel) {
  std::string cookie = FormGuard::CookieOf(request.Header("Cookie"));
  const bool new_cookie = cookie.empty();
  if (new_cookie) cookie = form_guard_.NewCookieValue();
  panel.issuing = settings_.licence.key != nullptr;
  panel.form_token = form_guard_.Token(cookie, receipt.id);
  PreviousBasis basis = PreviousBasis::kReference;
  const std::optional<Receipt> previous = store_.Previous(receipt, basis);
  HttpResponse response =
      Reply(status, kHtmlType,
            VendorReceiptPage(LanguageOf(request), receipt, previous, basis, panel))
          .Header("Cache-Control", "no-store");
  if (new_cookie && !cookie.empty()) {
    response.Header("Set-Cookie", std::string(FormGuard::kCookieName) + "=" + cookie +
                                      "; Path=/vendor/; HttpOnly; SameSite=Strict" +
                                      (settings_.secure_cookies ? "; Secure" : ""));
  }
  return response;
}

std::optional<HttpResponse> Routes::FormRefusal(const HttpRequest& request) const {
  if (form_guard_.Accepts(FormGuard::CookieOf(request.Header("Cookie")), request.path_id,
                          request.Param("token"))) {
    return std::nullopt;
  }
  return Reply(403, kHtmlType,
               NoticePage(LanguageOf(request), "issue.form_expired_title", "issue.form_expired"))
      .Header("Cache-Control", "no-store");
}

HttpResponse Routes::VendorReceipt(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, false)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request).Header("Cache-Control", "no-store");
  LicencePanel panel;
  panel.fields = DefaultLicenceFields(settings_.licence, TodayInDays());
  return VendorReceiptAnswer(request, 200, *receipt, std::move(panel));
}

HttpResponse Routes::VendorIssue(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, false)) return *refused;
  if (std::optional<HttpResponse> refused = FormRefusal(request)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request).Header("Cache-Control", "no-store");
  LicencePanel panel;
  panel.fields = {request.Param("product"), request.Param("expires"), request.Param("features"),
                  request.Param("tolerance")};
  if (!settings_.licence.key) return VendorReceiptAnswer(request, 403, *receipt, panel);
  if (!receipt->licences.empty() && request.Param("confirm") != "yes") {
    panel.confirm = true;
    return VendorReceiptAnswer(request, 200, *receipt, panel);
  }
  const int32_t today = TodayInDays();
  const IssueOutcome outcome =
      IssueLicence(store_, settings_.licence, *receipt, panel.fields, today);
  if (outcome.refusal != IssueRefusal::kNone) {
    panel.refusal = outcome.refusal;
    return VendorReceiptAnswer(request, outcome.refusal == IssueRefusal::kFailed ? 503 : 422,
                               *receipt, panel);
  }
  Receipt issued = *receipt;
  issued.licences.push_back(outcome.licence);
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  return VendorReceiptAnswer(request, 200, issued, panel);
}

HttpResponse Routes::VendorCheck(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, false)) return *refused;
  if (std::optional<HttpResponse> refused = FormRefusal(request)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return NotFound(request).Header("Cache-Control", "no-store");
  LicencePanel panel;
  const int32_t today = TodayInDays();
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  if (!settings_.licence.key) return VendorReceiptAnswer(request, 403, *receipt, panel);
  panel.checked = true;
  panel.checked_licence = request.Param("licence");
  panel.check =
      CheckLicenceForReceipt(panel.checked_licence, *settings_.licence.key, *receipt, today);
  return VendorReceiptAnswer(request, 200, *receipt, panel);
}

HttpResponse Routes::ApiVendorLicences(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, true)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return Json(404, JsonError("no such receipt")).Header("Cache-Control", "no-store");
  return Json(200, LicenceListJson(*receipt)).Header("Cache-Control", "no-store");
}

// Only a JSON body: a page of another site cannot send one without the browser asking first.
HttpResponse Routes::ApiVendorIssue(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, true)) return *refused;
  if (!MediaTypeIs(request.Header("Content-Type"), "application/json")) {
    return Json(415, JsonError("send the licence's fields as application/json"))
        .Header("Cache-Control", "no-store");
  }
  if (!settings_.licence.key) {
    return Json(403, JsonError(IssueRefusalMessage(IssueRefusal::kOff)))
        .Header("Cache-Control", "no-store");
  }
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return Json(404, JsonError("no such receipt")).Header("Cache-Control", "no-store");
  const int32_t today = TodayInDays();
  LicenceFields fields = DefaultLicenceFields(settings_.licence, today);
  std::string error;
  if (!ParseJsonLicenceRequest(request.body, fields, error)) {
    return Json(400, JsonError(error)).Header("Cache-Control", "no-store");
  }
  const IssueOutcome outcome = IssueLicence(store_, settings_.licence, *receipt, fields, today);
  if (outcome.refusal != IssueRefusal::kNone) {
    return Json(outcome.refusal == IssueRefusal::kFailed ? 503 : 422,
                JsonError(IssueRefusalMessage(outcome.refusal)))
        .Header("Cache-Control", "no-store");
  }
  return Json(201, LicenceJson(outcome.licence))
      .Header("Location", "/api/vendor/received/" + std::to_string(receipt->id) + "/licence")
      .Header("Cache-Control", "no-store");
}

HttpResponse Routes::ApiVendorReceipt(const HttpRequest& request) {
  if (std::optional<HttpResponse> refused = VendorRefusal(request, true)) return *refused;
  const std::optional<Receipt> receipt = store_.Find(request.path_id);
  if (!receipt) return Json(404, JsonError("no such receipt")).Header("Cache-Control", "no-store");
  PreviousBasis basis = PreviousBasis::kReference;
  const std::optional<Receipt> previous = store_.Previous(*receipt, basis);
  return Json(200, ReceiptDetailJson(*receipt, previous, basis))
      .Header("Cache-Control", "no-store");
}

}  // namespace machinedata::serve
