// A pasted text read as one receipt's machine facts, the same for receiving and activation: a
// text sent as UTF-16 or pasted twice told apart from one that cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "business/refusal.h"
#include "decode/paste_decoder.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

struct PastedMachineText {
  // kNone, kUtf16, kUnreadable (decoded says why) or kPastedTwice.
  Refusal refusal = Refusal::kNone;
  DecodeResult decoded;
  // kNone: the text's receipt for the client, not stored yet, with its private link's hash, and
  // the link's token, which only the customer is given (empty when no random bits could be had).
  store::Receipt receipt;
  std::string private_link_token;
};

PastedMachineText ReadPastedMachineText(std::string text, const std::string& client);

// True when the bytes look like UTF-16: a byte order mark, or a zero byte beside every ASCII
// character of the first ones.
bool LooksLikeUtf16(std::string_view text);

// True when the text, blanks around it aside, is one readable paste twice, with only blanks
// between.
bool IsPastedTwice(std::string_view text);

}  // namespace machinedata::serve
