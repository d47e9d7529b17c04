// What machinedata_activate and machinedata_deactivate say to the vendor's site and how they read
// its answer, without any HTTP: the site's address read from the caller's URL, the request's JSON,
// and the answer (status, Retry-After and body, as they came) turned into one outcome. Portable and
// tested natively; site_http_win32.cpp carries the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machinedata {

// The site as the caller's URL names it: scheme, host and port, and the folder under which its
// /api/ lies ("" or "/shop", no slash at the end).
struct SiteAddress {
  bool secure = false;
  std::string host;  // a name or an IPv4 address, or an IPv6 one in brackets
  uint16_t port = 0;
  std::string path_prefix;
  bool loopback = false;         // 127.0.0.0/8, [::1] or localhost
  bool address_literal = false;  // an IPv4 address in dotted decimal, or [::1]: nothing to look up
};

enum class SiteAddressError { kNone, kUnreadable, kPlainHttp };

// A longer URL is unreadable.
constexpr std::size_t kMaxSiteUrlLength = 1000;

// Reads "https://HOST[:PORT][/PATH]" (a slash at the end or not); "http://" only for a loopback
// host unless allow_plain_http. No user, query or fragment; printable ASCII only.
SiteAddressError ReadSiteAddress(std::string_view url, bool allow_plain_http, SiteAddress& address);

// The path of an API route under the site's folder, e.g. "/shop/api/activate".
std::string SitePath(const SiteAddress& address, std::string_view route);

// {"key": KEY, "text": TEXT}, both UTF-8.
std::string SiteRequestJson(std::string_view key, std::string_view text);

// A longer answer is refused, and not read beyond this.
constexpr std::size_t kMaxSiteAnswerBytes = 64 * 1024;

// What came back from the site.
struct SiteExchange {
  bool answered = false;   // false: no answer (no connection, a timeout, a certificate refused)
  bool too_large = false;  // the answer said or grew beyond kMaxSiteAnswerBytes
  int status = 0;
  std::string retry_after;
  std::string body;
};

// The outcomes, as machinedata_licence.h numbers them.
enum class SiteOutcome {
  kActivated = 0,
  kSameSeat = 1,
  kSeatsFull = 2,
  kKeyRefused = 3,
  kNoMovesLeft = 4,
  kThrottled = 5,
  kActivationOff = 6,
  kSiteUnreachable = 7,
  kSiteError = 8,
  kLicenceRefused = 9,
  kGivenBack = 10,
  kBadArguments = 11,
};

// The site's reasons the answer names, as machinedata_licence.h numbers them.
enum class SiteReason {
  kNone = 0,
  kKeyMistyped = 1,
  kKeyUnknown = 2,
  kKeyReplaced = 3,
  kEntitlementSuspended = 4,
  kEntitlementExpired = 5,
  kKeyThrottled = 6,
  kActivationOff = 7,
  kSeatsUsed = 8,
  kNoMovesLeft = 9,
  kNoSeatHere = 10,
  kOther = 11,  // a reason this library does not know
};

// The longest reason code kept; a longer one, or one of other characters, is kept as "".
constexpr std::size_t kMaxReasonCodeLength = 23;
// Retry-After's seconds are believed up to a day; a missing or unreadable one means a minute.
constexpr int kMaxWaitSeconds = 86400;
constexpr int kDefaultWaitSeconds = 60;

struct SiteAnswer {
  SiteOutcome outcome = SiteOutcome::kSiteError;
  SiteReason reason = SiteReason::kNone;
  std::string reason_code;  // the site's "reason": [a-z0-9_], at most kMaxReasonCodeLength
  int status = 0;
  int64_t seat = 0;  // a success's seat: the one held, or the one given back; else 0
  int seats_used = 0;
  int seats_total = 0;
  int wait_seconds = 0;
  std::string licence;  // kActivated, kSameSeat: the licence text the site sent, still unchecked
};

enum class SiteCall { kActivate, kDeactivate };

// The exchange's outcome. Only a well-formed 201 (a new seat) or 200 with "same_seat" true and a
// licence of a licence's size is an activation; only a 200 with "given_back" true gives back.
SiteAnswer ReadSiteAnswer(SiteCall call, const SiteExchange& exchange);

}  // namespace machinedata
