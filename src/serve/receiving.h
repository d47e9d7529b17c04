// Receiving a pasted text: the reference checked, the client's limit, the decoder, the store. One
// outcome comes back, which the routes turn into an answer.
#pragma once

#include <string>
#include <string_view>

#include "decode/decode_error.h"
#include "decode/paste_decoder.h"
#include "serve/access.h"
#include "serve/page_template.h"
#include "serve/text_request.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::Receipt;
using store::ReceiptStore;

enum class Refusal {
  kNone,              // stored
  kBadReference,      // the reference is not one a person typed
  kTooMany,           // the client's address is over its limit
  kUnreadable,        // the decoder could not read the text (decoded.error_kind says why)
  kStoreUnavailable,  // the store could not commit the receipt
  kTooLarge,          // the body is larger than any text the program writes
  kUtf16,             // the text came as UTF-16, which no browser form sends
  kPastedTwice,       // the same text twice over, which the decoder cannot read
  kMultipart,         // a form sent as multipart/form-data, which the page never sends
};

struct ReceiveOutcome {
  Refusal refusal = Refusal::kNone;
  Receipt receipt;  // kNone: the stored receipt
  // kNone: the token of the receipt's private link, /r/TOKEN, which only the customer is given
  std::string private_link_token;
  DecodeResult decoded;  // kUnreadable: the decoder's result
};

// Decodes and stores the text for the client's address.
ReceiveOutcome Receive(ReceiptStore& store, ReceiptRateLimit& limit, const std::string& client,
                       TextRequest request);

// True when the bytes look like UTF-16: a byte order mark, or a zero byte beside every ASCII
// character of the first ones.
bool LooksLikeUtf16(std::string_view text);

// True when the text, blanks around it aside, is one text twice, with only blanks between.
bool IsPastedTwice(std::string_view text);

// What to tell a person about a refusal, in the language.
std::string_view RefusalText(Language language, Refusal refusal, DecodeError error);

}  // namespace machinedata::serve
