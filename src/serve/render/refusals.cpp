// The refusal table: one row a refusal.
#include "serve/render/refusals.h"

#include <iterator>

#include "serve/render/page_template.h"

namespace machinedata::serve {
namespace {

using R = Refusal;
using Retry = RetryAfter;

// Maps a Refusal to its HTTP status, Retry-After seconds, page text and API message. AnswerOf
// finds the row by the refusal's number and the other functions go through it, so the rows must
// stand in the enum's order; a static_assert stops the build otherwise. A null text key makes
// RefusalText choose by the decoder's error instead, and a null message makes RefusalMessage fall
// back on the English page text. A new refusal therefore needs a row at its own place in the enum.
constexpr RefusalAnswer kAnswers[] = {
    {R::kNone, 200, Retry::kNotSaid, nullptr, nullptr, nullptr},
    {R::kBadReference, 422, Retry::kNotSaid, nullptr, "error.reference", nullptr},
    {R::kTooMany, 429, Retry::kNextMinute, nullptr, "error.too_many", nullptr},
    {R::kUnreadable, 422, Retry::kNotSaid, nullptr, nullptr, nullptr},
    {R::kStoreUnavailable, 503, Retry::kStoreBack, nullptr, "error.store", nullptr},
    {R::kTooLarge, 413, Retry::kNotSaid, nullptr, "error.too_large", nullptr},
    {R::kUtf16, 422, Retry::kNotSaid, nullptr, "error.utf16", nullptr},
    {R::kPastedTwice, 422, Retry::kNotSaid, nullptr, "error.pasted_twice", nullptr},
    {R::kMultipart, 415, Retry::kNotSaid, nullptr, "error.multipart", nullptr},
    {R::kVendorOff, 403, Retry::kNotSaid, "vendor.off_title", "vendor.off_text", nullptr},
    {R::kVendorThrottled, 429, Retry::kThrottleIsOver, "vendor.throttled_title", "vendor.throttled",
     nullptr},
    {R::kVendorPassword, 401, Retry::kNotSaid, nullptr, nullptr, "the vendor password is needed"},
    {R::kVendorStoreAway, 503, Retry::kStoreBack, "vendor.store_away_title", "vendor.store_away",
     nullptr},
    {R::kFormExpired, 403, Retry::kNotSaid, "issue.form_expired_title", "issue.form_expired",
     nullptr},
    {R::kLinkStoreAway, 503, Retry::kStoreBack, "link.store_away_title", "link.store_away",
     nullptr},
    {R::kIssueOff, 403, Retry::kNotSaid, nullptr, "issue.off",
     "issuing is off: start pasteline serve with --licence-key NAME.pem"},
    {R::kIssueAmbiguous, 422, Retry::kNotSaid, nullptr, "issue.ambiguous",
     "the receipt's text has several readings: no licence can be bound to one machine"},
    {R::kIssueBadProduct, 422, Retry::kNotSaid, nullptr, "issue.error.product",
     "the product must be 1 to 32 printable ASCII characters"},
    {R::kIssueBadExpiry, 422, Retry::kNotSaid, nullptr, "issue.error.expires",
     "the expiry must be a date YYYY-MM-DD from today on, or empty for none"},
    {R::kIssueBadFeatures, 422, Retry::kNotSaid, nullptr, "issue.error.features",
     "the features must be numbers from 0 to 31, separated by commas"},
    {R::kIssueBadTolerance, 422, Retry::kNotSaid, nullptr, "issue.error.tolerance",
     "the tolerance must be a number of groups from 0 to 4"},
    {R::kIssueFailed, 503, Retry::kNotSaid, nullptr, "issue.error.failed",
     "the licence could not be issued just now"},
    {R::kActivateOff, 503, Retry::kNotSaid, "activate.error_heading", "activate.error.off",
     nullptr},
    {R::kActivateKeyInQuery, 400, Retry::kNotSaid, "activate.error_heading",
     "activate.error.key_in_query", nullptr},
    {R::kActivateKeyMistyped, 422, Retry::kNotSaid, nullptr, "activate.error.mistyped", nullptr},
    {R::kActivateKeyUnknown, 404, Retry::kNotSaid, nullptr, "activate.error.unknown", nullptr},
    {R::kActivateKeyReplaced, 410, Retry::kNotSaid, nullptr, "activate.error.replaced", nullptr},
    {R::kActivateKeySuspended, 403, Retry::kNotSaid, nullptr, "activate.error.suspended", nullptr},
    {R::kActivateExpired, 403, Retry::kNotSaid, nullptr, "activate.error.expired", nullptr},
    {R::kActivateThrottled, 429, Retry::kThrottleIsOver, nullptr, "activate.error.throttled",
     nullptr},
    {R::kActivateAmbiguous, 422, Retry::kNotSaid, nullptr, "activate.error.ambiguous", nullptr},
    {R::kActivateSeatsUsed, 409, Retry::kNotSaid, nullptr, "activate.error.seats_used", nullptr},
    {R::kActivateNoMovesLeft, 409, Retry::kNotSaid, nullptr, "activate.error.no_moves_left",
     nullptr},
};

// The table lists every refusal once, in the order of the enum.
constexpr bool TableFollowsTheEnum() {
  // Row i must hold the refusal with the number i: row 2 holds kTooMany, so kTooMany must be 2 in
  // the enum. Two swapped rows, or one left out in the middle, make this false.
  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    if (static_cast<std::size_t>(kAnswers[i].refusal) != i) return false;
  }
  // The loop cannot see rows missing at the end, so the length is compared with the last refusal.
  // One added after kActivateNoMovesLeft must take its place here.
  return static_cast<std::size_t>(R::kActivateNoMovesLeft) + 1 == std::size(kAnswers);
}
static_assert(TableFollowsTheEnum());

// The page text of each kind of decoder error, in the order of the enum.
constexpr const char* kDecodeErrorKeys[] = {
    "error.decoder_fault",  // kNone: no text stands for no error
    "error.empty",         "error.no_paste_line",    "error.too_long",
    "error.empty_frame",   "error.not_program_text", "error.cut_short",
    "error.changed",       "error.not_machine_line", "error.too_many_readings",
    "error.decoder_fault",
};
// Checks the length only, since the strings do not say which error they belong to: two keys in the
// wrong order would still build, and show the wrong text.
static_assert(std::size(kDecodeErrorKeys) ==
              static_cast<std::size_t>(DecodeError::kDecoderFault) + 1);

// The index is not checked at run time, so error must be one of the enum's own values.
std::string_view DecodeErrorTextKey(DecodeError error) {
  return kDecodeErrorKeys[static_cast<std::size_t>(error)];
}

}  // namespace

// The reference is to the constant table, so it stays valid for the whole run.
const RefusalAnswer& AnswerOf(Refusal refusal) {
  return kAnswers[static_cast<std::size_t>(refusal)];
}

int StatusOf(Refusal refusal, DecodeError error) {
  // A fault of the decoder is the server's failure, not the sender's, so it overrides the row's
  // 422. With other refusals the error is ignored.
  if (refusal == Refusal::kUnreadable && error == DecodeError::kDecoderFault) return 500;
  return AnswerOf(refusal).status;
}

std::string_view RetryAfterSeconds(Refusal refusal) {
  // Seconds for each RetryAfter, in the order of the enum; the throttle says its own.
  static constexpr const char* kSeconds[] = {"", "5", "60", ""};
  // Holds only while kThrottleIsOver is the last value; a new RetryAfter needs its seconds at the
  // same position in the array.
  static_assert(std::size(kSeconds) == static_cast<std::size_t>(RetryAfter::kThrottleIsOver) + 1);
  return kSeconds[static_cast<std::size_t>(AnswerOf(refusal).retry_after)];
}

std::string_view RefusalText(Language language, Refusal refusal, DecodeError error) {
  const char* key = AnswerOf(refusal).text_key;
  // Rows without a key, such as kUnreadable, take the text of the decoder's error; when that error
  // is kNone, the key is "error.decoder_fault".
  return PageText(language, key != nullptr ? std::string_view(key) : DecodeErrorTextKey(error));
}

std::string_view RefusalMessage(Refusal refusal, DecodeError error) {
  const char* message = AnswerOf(refusal).message;
  // kIssueBadTolerance has a message of its own, while kTooLarge has none and gives the English
  // text of "error.too_large", whatever language the pages are shown in.
  return message != nullptr ? std::string_view(message)
                            : RefusalText(Language::kEnglish, refusal, error);
}

}  // namespace machinedata::serve
