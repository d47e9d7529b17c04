// Receiving a pasted text: the reference checked, the client's limit, the decoder, the store. One
// outcome comes back, which the routes turn into an answer.
#pragma once

#include <string>
#include <string_view>

#include "decode/paste_decoder.h"
#include "serve/rate_limits.h"
#include "serve/render/refusals.h"
#include "serve/text_request.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::Receipt;
using store::ReceiptStore;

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

// True when the text, blanks around it aside, is one readable paste twice, with only blanks
// between.
bool IsPastedTwice(std::string_view text);

}  // namespace machinedata::serve
