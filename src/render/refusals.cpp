// The refusal table: one row a refusal.
#include "render/refusals.h"

#include <iterator>

#include "render/page_template.h"

namespace machinedata::serve {
namespace {

using R = Refusal;
using Retry = RetryAfter;

// Turns a refusal, with a decoder error where one matters, into the status, wait and words of an
// answer. The refusal's numeric value is the index of its row in one constant table, so a lookup
// is a plain array access, and compile-time checks tie the row order to the enum. The functions at
// the end read single columns through AnswerOf and fill the gaps: a row without page text falls
// back to a second table indexed by the decoder error, and a row without a JSON message falls back
// to the English page text.
constexpr RefusalAnswer kAnswers[] = {
    {R::kNone, "none", 200, Retry::kNotSaid, nullptr, nullptr, nullptr},
    {R::kBadReference, "bad_reference", 422, Retry::kNotSaid, nullptr, "error.reference", nullptr},
    {R::kReferenceControl, "reference_control", 422, Retry::kNotSaid, nullptr,
     "error.reference_control", nullptr},
    {R::kTooMany, "too_many", 429, Retry::kNextMinute, nullptr, "error.too_many", nullptr},
    {R::kUnreadable, "unreadable", 422, Retry::kNotSaid, nullptr, nullptr, nullptr},
    {R::kStoreUnavailable, "store_unavailable", 503, Retry::kStoreBack, nullptr, "error.store",
     nullptr},
    {R::kTooLarge, "too_large", 413, Retry::kNotSaid, nullptr, "error.too_large", nullptr},
    {R::kUtf16, "utf16", 422, Retry::kNotSaid, nullptr, "error.utf16", nullptr},
    {R::kPastedTwice, "pasted_twice", 422, Retry::kNotSaid, nullptr, "error.pasted_twice", nullptr},
    {R::kMultipart, "multipart", 415, Retry::kNotSaid, nullptr, "error.multipart", nullptr},
    {R::kVendorOff, "vendor_off", 403, Retry::kNotSaid, "vendor.off_title", "vendor.off_text",
     nullptr},
    {R::kVendorThrottled, "vendor_throttled", 429, Retry::kThrottleIsOver, "vendor.throttled_title",
     "vendor.throttled", nullptr},
    {R::kVendorPassword, "vendor_password", 401, Retry::kNotSaid, nullptr, nullptr,
     "the vendor password is needed"},
    {R::kVendorStoreAway, "store_unavailable", 503, Retry::kStoreBack, "vendor.store_away_title",
     "vendor.store_away", nullptr},
    {R::kFormExpired, "form_expired", 403, Retry::kNotSaid, "issue.form_expired_title",
     "issue.form_expired", nullptr},
    {R::kLinkStoreAway, "store_unavailable", 503, Retry::kStoreBack, "link.store_away_title",
     "link.store_away", nullptr},
    {R::kIssueOff, "issuing_off", 403, Retry::kNotSaid, nullptr, "issue.off",
     "issuing is off: start pasteline serve with --licence-key NAME.pem"},
    {R::kIssueAmbiguous, "ambiguous_receipt", 422, Retry::kNotSaid, nullptr, "issue.ambiguous",
     "the receipt's text has several readings: no licence can be bound to one machine"},
    {R::kIssueBadProduct, "bad_product", 422, Retry::kNotSaid, nullptr, "issue.error.product",
     "the product must be 1 to 32 printable ASCII characters"},
    {R::kIssueBadExpiry, "bad_expiry", 422, Retry::kNotSaid, nullptr, "issue.error.expires",
     "the expiry must be a date YYYY-MM-DD from today on, or empty for none"},
    {R::kIssueBadFeatures, "bad_features", 422, Retry::kNotSaid, nullptr, "issue.error.features",
     "the features must be numbers from 0 to 31, separated by commas"},
    {R::kIssueBadTolerance, "bad_tolerance", 422, Retry::kNotSaid, nullptr, "issue.error.tolerance",
     "the tolerance must be a number of groups from 0 to 4"},
    {R::kIssueBadRequired, "bad_required_groups", 422, Retry::kNotSaid, nullptr,
     "issue.error.required",
     "require must list group names from network_adapter, processor, windows and drive_c"},
    {R::kIssueFailed, "issue_failed", 503, Retry::kNotSaid, nullptr, "issue.error.failed",
     "the licence could not be issued just now"},
    {R::kActivateOff, "activation_off", 503, Retry::kNotSaid, "activate.error_heading",
     "activate.error.off", nullptr},
    {R::kActivateKeyInQuery, "key_in_url", 400, Retry::kNotSaid, "activate.error_heading",
     "activate.error.key_in_query", nullptr},
    {R::kActivateKeyMistyped, "key_mistyped", 422, Retry::kNotSaid, nullptr,
     "activate.error.mistyped", nullptr},
    {R::kActivateKeyInTextBox, "key_in_text_box", 422, Retry::kNotSaid, nullptr,
     "activate.error.key_in_text_box", nullptr},
    {R::kActivateLicenceAsKey, "licence_as_key", 422, Retry::kNotSaid, nullptr,
     "activate.error.licence_as_key", nullptr},
    {R::kActivateKeyUnknown, "key_unknown", 404, Retry::kNotSaid, nullptr, "activate.error.unknown",
     nullptr},
    {R::kActivateKeyReplaced, "key_replaced", 410, Retry::kNotSaid, nullptr,
     "activate.error.replaced", nullptr},
    {R::kActivateKeySuspended, "entitlement_suspended", 403, Retry::kNotSaid, nullptr,
     "activate.error.suspended", nullptr},
    {R::kActivateExpired, "entitlement_expired", 403, Retry::kNotSaid, nullptr,
     "activate.error.expired", nullptr},
    {R::kActivateThrottled, "key_throttled", 429, Retry::kThrottleIsOver, nullptr,
     "activate.error.throttled", nullptr},
    {R::kActivateAmbiguous, "ambiguous_text", 422, Retry::kNotSaid, nullptr,
     "activate.error.ambiguous", nullptr},
    {R::kActivateSeatsUsed, "seats_used", 409, Retry::kNotSaid, nullptr,
     "activate.error.seats_used", nullptr},
    {R::kActivateNoMovesLeft, "no_moves_left", 409, Retry::kNotSaid, nullptr,
     "activate.error.no_moves_left", nullptr},
    {R::kNoSeatHere, "no_seat_here", 409, Retry::kNotSaid, nullptr, nullptr,
     "no seat of this entitlement is held by this machine"},
    {R::kBadRequest, "bad_request", 400, Retry::kNotSaid, nullptr, nullptr, "Bad Request"},
    {R::kForbidden, "cross_site", 403, Retry::kNotSaid, nullptr, nullptr, "Forbidden"},
    {R::kTimeout, "timeout", 408, Retry::kNotSaid, nullptr, nullptr, "Request Timeout"},
    {R::kLengthRequired, "length_required", 411, Retry::kNotSaid, nullptr, nullptr,
     "Length Required"},
    {R::kBodyTooLarge, "too_large", 413, Retry::kNotSaid, nullptr, nullptr, "Payload Too Large"},
    {R::kTooManyParameters, "too_many_parameters", 414, Retry::kNotSaid, nullptr, nullptr,
     "URI Too Long"},
    {R::kHeadTooLarge, "head_too_large", 431, Retry::kNotSaid, nullptr, nullptr,
     "Request Header Fields Too Large"},
    {R::kNotFound, "not_found", 404, Retry::kNotSaid, "notfound.title", "notfound.text",
     "Not Found"},
    {R::kNoSuchReceipt, "no_such_receipt", 404, Retry::kNotSaid, "notfound.title", "notfound.text",
     "no such receipt"},
    {R::kNoSuchEntitlement, "no_such_entitlement", 404, Retry::kNotSaid, "notfound.title",
     "notfound.text", "no such entitlement"},
    {R::kBadJson, "bad_json", 400, Retry::kNotSaid, nullptr, nullptr, "the body is not valid JSON"},
    {R::kNotTextOrJson, "unsupported_media_type", 415, Retry::kNotSaid, nullptr, nullptr,
     "send the text as text/plain or application/json"},
    {R::kLicenceNotJson, "unsupported_media_type", 415, Retry::kNotSaid, nullptr, nullptr,
     "send the licence's fields as application/json"},
    {R::kActivationNotJson, "unsupported_media_type", 415, Retry::kNotSaid, nullptr, nullptr,
     "send the key and the text as application/json"},
    {R::kEntitlementNotJson, "unsupported_media_type", 415, Retry::kNotSaid, nullptr, nullptr,
     "send the entitlement's fields as application/json"},
    {R::kBadEntitlementFields, "bad_fields", 422, Retry::kNotSaid, nullptr, nullptr,
     "the entitlement's fields are not valid"},
    {R::kEntitlementNotStored, "store_unavailable", 503, Retry::kStoreBack,
     "vendor.store_away_title", "vendor.store_away",
     "the entitlement could not be stored just now"},
    {R::kBadEntitlementState, "bad_state", 400, Retry::kNotSaid, nullptr, nullptr,
     "state must be active, suspended, expired or full"},
};

// The table lists every refusal once, in the order of the enum.
constexpr bool TableFollowsTheEnum() {
  // Walks the rows by position and compares each row's own refusal with it: the row at index 3
  // must hold the enumerator whose value is 3. An enumerator put in the middle without its row
  // shifts the later values, and the walk stops at the first row that no longer matches.
  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    if (static_cast<std::size_t>(kAnswers[i].refusal) != i) return false;
  }
  // Matching rows alone would not show that the table reaches the end of the enum, so the last
  // refusal is named here. A row added after it breaks the build until this name is changed to the
  // new last one.
  return static_cast<std::size_t>(R::kBadEntitlementState) + 1 == std::size(kAnswers);
}
// AnswerOf indexes without a search or a range check, so a misplaced row would answer one refusal
// with another's status and words. Checking here makes that a build error.
static_assert(TableFollowsTheEnum());

// The page text of each kind of decoder error, in the order of the enum.
constexpr const char* kDecodeErrorKeys[] = {
    "error.decoder_fault",  // kNone: no text stands for no error
    "error.empty",         "error.no_paste_line",    "error.too_long",
    "error.empty_frame",   "error.not_program_text", "error.cut_short",
    "error.changed",       "error.not_machine_line", "error.too_many_readings",
    "error.decoder_fault",
};
// This compares the length only. Two keys swapped within the table would still compile, so a new
// decoder error needs its key at the same position as in the enum.
static_assert(std::size(kDecodeErrorKeys) ==
              static_cast<std::size_t>(DecodeError::kDecoderFault) + 1);

// The error's value is the index, with no range check. DecodeError::kNone is 0 and gives
// "error.decoder_fault", the same key as the last entry.
std::string_view DecodeErrorTextKey(DecodeError error) {
  return kDecodeErrorKeys[static_cast<std::size_t>(error)];
}

}  // namespace

// The reference is to a constant table with static lifetime, so callers may keep it. The argument
// must be a real enumerator, since nothing here checks a value cast from a number.
const RefusalAnswer& AnswerOf(Refusal refusal) {
  return kAnswers[static_cast<std::size_t>(refusal)];
}

// The table holds one status a refusal, and only an unreadable text needs the decoder's error to
// choose between two: 422 from its row for a text that is at fault, 500 when the decoder itself
// failed.
int StatusOf(Refusal refusal, DecodeError error) {
  // The JSON activation routes depend on this difference: they send the decoder's full result only
  // when an unreadable text has status 422, and a plain error object when it is 500.
  if (refusal == Refusal::kUnreadable && error == DecodeError::kDecoderFault) return 500;
  return AnswerOf(refusal).status;
}

// Two steps: the refusal's row gives a RetryAfter, and that is the index into the seconds. For
// kTooMany the row says kNextMinute, whose value is 2, so the result is "60"; kActivateThrottled
// ends at the last entry, which is empty, and its route writes the header from the measured wait
// instead.
std::string_view RetryAfterSeconds(Refusal refusal) {
  // Seconds for each RetryAfter, in the order of the enum; the throttle says its own.
  static constexpr const char* kSeconds[] = {"", "5", "60", ""};
  // A RetryAfter added at the end must come with its seconds, and this name must follow it; the
  // order of the entries is not checked.
  static_assert(std::size(kSeconds) == static_cast<std::size_t>(RetryAfter::kThrottleIsOver) + 1);
  return kSeconds[static_cast<std::size_t>(AnswerOf(refusal).retry_after)];
}

// The error counts only when the refusal's row has no text key. For kTooLarge it is ignored; for
// kUnreadable it picks the words, so a caller that leaves it out gets the decoder fault's text.
std::string_view RefusalText(Language language, Refusal refusal, DecodeError error) {
  const char* key = AnswerOf(refusal).text_key;
  return PageText(language, key != nullptr ? std::string_view(key) : DecodeErrorTextKey(error));
}

// Every row has a reason, so the view is never built from a null pointer. Reasons are not unique:
// kTooLarge and kBodyTooLarge both give "too_large", so a reason cannot be turned back into one
// refusal.
std::string_view RefusalReason(Refusal refusal) { return AnswerOf(refusal).reason; }

// The row's own message wins, and the error is then unused: kBadJson gives "the body is not valid
// JSON". kTooMany has none, so it gives the English page text of "error.too_many".
std::string_view RefusalMessage(Refusal refusal, DecodeError error) {
  const char* message = AnswerOf(refusal).message;
  // The null test has to come before the conversion, because a string_view must not be made from a
  // null pointer.
  return message != nullptr ? std::string_view(message)
                            : RefusalText(Language::kEnglish, refusal, error);
}

}  // namespace machinedata::serve
