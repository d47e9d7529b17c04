// The one table that says how each refusal is answered: its status, its Retry-After, and its words
// on a page and in JSON.
#pragma once

#include <string_view>

#include "business/refusal.h"
#include "decode/decode_error.h"
#include "render/language.h"

namespace machinedata::serve {

// When the client may try again.
enum class RetryAfter {
  kNotSaid,
  kStoreBack,       // the store is expected back in a few seconds
  kNextMinute,      // the limit counts whole minutes
  kThrottleIsOver,  // the seconds the password throttle gives
};

struct RefusalAnswer {
  Refusal refusal;
  const char* reason;  // in JSON, for programs: a few words of lower case and underscores
  int status;
  RetryAfter retry_after;
  const char* title_key;  // a notice page's heading; null where a page shows the refusal itself
  const char* text_key;   // the words on a page; null: the decoder's error says them
  const char* message;    // the words in JSON; null: the English words of the page
};

const RefusalAnswer& AnswerOf(Refusal refusal);

// The status of the refusal; a decoder's fault is the server's own.
int StatusOf(Refusal refusal, DecodeError error = DecodeError::kNone);

// "5" or "60"; empty when the refusal names no time or the throttle's own time is meant.
std::string_view RetryAfterSeconds(Refusal refusal);

// What to tell a person about a refusal, in the language.
std::string_view RefusalText(Language language, Refusal refusal,
                             DecodeError error = DecodeError::kNone);

// What a JSON answer names the refusal, for programs to tell refusals apart.
std::string_view RefusalReason(Refusal refusal);

// What a JSON answer says of the refusal (English).
std::string_view RefusalMessage(Refusal refusal, DecodeError error = DecodeError::kNone);

}  // namespace machinedata::serve
