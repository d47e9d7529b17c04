// Reading the site's answer to an activation or a giving back: the few members this library uses
// are read, every other one skipped, and an answer that is not the shape the site sends is a site
// error, never a success.
#include "decode/json_reader.h"
#include "licence/licence_text.h"
#include "licence/site_exchange.h"

namespace machinedata {
namespace {

using O = SiteOutcome;
using R = SiteReason;

// Ties a code the site sends to what the caller gets: the reason names the exact cause, the
// outcome the broader case, so codes such as key_unknown and key_replaced share kKeyRefused yet
// stay apart by reason.
struct ReasonRow {
  std::string_view code;
  SiteReason reason;
  SiteOutcome outcome;
};

// ReadRefusal looks codes up here by exact, case-sensitive match. Each code stands in one row
// only; with two, the later row would win, since the search runs to the end.
constexpr ReasonRow kReasons[] = {
    {"key_mistyped", R::kKeyMistyped, O::kKeyRefused},
    {"key_unknown", R::kKeyUnknown, O::kKeyRefused},
    {"key_replaced", R::kKeyReplaced, O::kKeyRefused},
    {"entitlement_suspended", R::kEntitlementSuspended, O::kKeyRefused},
    {"entitlement_expired", R::kEntitlementExpired, O::kKeyRefused},
    {"key_throttled", R::kKeyThrottled, O::kThrottled},
    {"activation_off", R::kActivationOff, O::kActivationOff},
    {"seats_used", R::kSeatsUsed, O::kSeatsFull},
    {"no_moves_left", R::kNoMovesLeft, O::kNoMovesLeft},
    {"no_seat_here", R::kNoSeatHere, O::kKeyRefused},
};

// The members of an answer that this library reads.
struct AnswerFields {
  std::string reason;
  std::string licence;  // "licence": {"licence": TEXT, ...}
  // Stays false when the member is absent, so a 201 without it can be a new activation, while a
  // 200 needs it to be true.
  bool same_seat = false;
  bool given_back = false;
  std::string seat;  // digits
  int seats_listed = 0;
};

// False means that neither word was there, not that the value was false; the value itself goes to
// `value`.
bool ReadBoolean(JsonReader& reader, bool& value) {
  if (reader.Word("true")) return value = true;
  value = false;
  return reader.Word("false");
}

bool ReadLicenceObject(JsonReader& reader, std::string& licence) {
  return reader.Members([&](const std::string& name) {
    return name == "licence" ? reader.String(licence) : reader.Skip();
  });
}

// The seats of a refusal: an array, counted.
bool ReadSeatList(JsonReader& reader, int& count) {
  // Starting from zero makes a repeated "seats" member replace the earlier count instead of adding
  // to it.
  count = 0;
  if (!reader.Take('[')) return false;
  // An empty array has to end here, because the loop below expects a value before it looks for a
  // comma.
  if (reader.Take(']')) return true;
  do {
    if (!reader.Skip()) return false;
    ++count;
  } while (reader.Take(','));
  return reader.Take(']');
}

// On false, `fields` may be partly filled from the members before the error, so the caller must
// drop it.
bool ReadAnswerFields(std::string_view body, AnswerFields& fields) {
  JsonReader reader(body);
  return reader.Object([&](const std::string& name) {
    if (name == "reason") return reader.String(fields.reason);
    if (name == "licence") return ReadLicenceObject(reader, fields.licence);
    if (name == "same_seat") return ReadBoolean(reader, fields.same_seat);
    if (name == "given_back") return ReadBoolean(reader, fields.given_back);
    if (name == "seat") return reader.Digits(fields.seat);
    if (name == "seats") return ReadSeatList(reader, fields.seats_listed);
    return reader.Skip();
  });
}

// Digits as a number, at most `limit`; `fallback` for none or a longer one.
int64_t BoundedNumber(std::string_view digits, int64_t limit, int64_t fallback) {
  // Twelve digits keep the value below 10^12, so the sum below can't overflow 64 bits.
  if (digits.empty() || digits.size() > 12) return fallback;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  // A number over the limit is replaced, not clamped: with INT32_MAX as limit and 0 as fallback,
  // 2147483648 gives 0.
  return value <= limit ? value : fallback;
}

// Keeps a code only if it is short and made of lower-case letters, digits and underscores;
// otherwise the whole code is dropped, never cut or repaired.
std::string KeptReasonCode(const std::string& reason) {
  if (reason.size() > kMaxReasonCodeLength) return "";
  for (const char c : reason) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return "";
  }
  return reason;
}

// The seat comes with a success only: a site error names none.
void ReadSuccess(SiteCall call, int status, const AnswerFields& fields, SiteAnswer& answer) {
  if (call == SiteCall::kDeactivate) {
    if (status == 200 && fields.given_back) answer.outcome = O::kGivenBack;
  } else if (!fields.licence.empty() && fields.licence.size() <= kMaxLicenceTextBytes) {
    // Status and same_seat must agree: 201 goes with a new seat, 200 with one already held. A
    // mixed pair, such as 201 with same_seat true, leaves the outcome a site error, and the
    // licence isn't handed on.
    if (status == 201 && !fields.same_seat) answer.outcome = O::kActivated;
    if (status == 200 && fields.same_seat) answer.outcome = O::kSameSeat;
    if (answer.outcome != O::kSiteError) answer.licence = fields.licence;
  }
  if (answer.outcome != O::kSiteError) answer.seat = BoundedNumber(fields.seat, INT32_MAX, 0);
}

void ReadRefusal(const SiteExchange& exchange, const AnswerFields& fields, SiteAnswer& answer) {
  answer.reason = R::kOther;
  // A code without a row keeps kOther and leaves the outcome as it came in.
  for (const ReasonRow& row : kReasons) {
    if (row.code != fields.reason) continue;
    answer.reason = row.reason;
    answer.outcome = row.outcome;
  }
  if (answer.reason == R::kKeyThrottled) {
    answer.wait_seconds =
        static_cast<int>(BoundedNumber(exchange.retry_after, kMaxWaitSeconds, kDefaultWaitSeconds));
  }
  // The refusal gives one list only, so its length serves as both numbers: three listed seats read
  // as 3 of 3.
  if (answer.reason == R::kSeatsUsed) answer.seats_used = answer.seats_total = fields.seats_listed;
}

}  // namespace

SiteAnswer ReadSiteAnswer(SiteCall call, const SiteExchange& exchange) {
  SiteAnswer answer;
  if (!exchange.answered) {
    answer.outcome = O::kSiteUnreachable;
    return answer;
  }
  // Set before the body is read, so that an answer with an unreadable body still reports its HTTP
  // status.
  answer.status = exchange.status;
  AnswerFields fields;
  if (exchange.too_large || exchange.body.size() > kMaxSiteAnswerBytes ||
      !ReadAnswerFields(exchange.body, fields)) {
    return answer;
  }
  // Kept for codes without a row too, and for statuses outside the two ranges below, which get no
  // further reading.
  answer.reason_code = KeptReasonCode(fields.reason);
  if (exchange.status >= 200 && exchange.status < 300) {
    ReadSuccess(call, exchange.status, fields, answer);
  } else if (exchange.status >= 400 && exchange.status < 500) {
    ReadRefusal(exchange, fields, answer);
  }
  return answer;
}

}  // namespace machinedata
