// Receiving a pasted text: the reference checked, the decoder, the store. One
// outcome comes back, which the routes turn into an answer.
#pragma once

#include <string>
#include <string_view>

#include "business/refusal.h"
#include "decode/paste_decoder.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::Receipt;
using store::ReceiptStore;

// A pasted text as the customer sent it, with the reference typed beside it.
struct TextRequest {
  std::string text;
  std::string reference;
};

// A reference as a person typed it: surrounding blanks removed. False when it is not UTF-8, holds a
// control character, a line or paragraph separator or a character that turns the direction of the
// text, or is longer than 100 characters.
bool NormalizeReference(std::string& reference);

constexpr std::size_t kMaxReferenceCharacters = 100;

// Whether the text holds a control character other than a line break (a tab, say, or one that
// turns the direction of the text), which a person typing a reference does not mean.
bool HoldsControlCharacter(std::string_view reference);

struct ReceiveOutcome {
  Refusal refusal = Refusal::kNone;
  Receipt receipt;  // kNone: the stored receipt
  // kNone: the token of the receipt's private link, /r/TOKEN, which only the customer is given
  std::string private_link_token;
  DecodeResult decoded;  // kUnreadable: the decoder's result
};

// Decodes and stores the text for the client's address (whose budget the caller spent).
ReceiveOutcome Receive(ReceiptStore& store, const std::string& client, TextRequest request);

}  // namespace machinedata::serve
