// The receiving steps, without HTTP.
#include "business/receiving.h"

#include <cstdio>

#include "business/log_lines.h"
#include "business/machine_text.h"
#include "decode/utf8.h"

namespace machinedata::serve {
namespace {

// Not control characters (C0, DEL, C1 with U+0085), not the line and paragraph separators, not
// the characters that turn the direction of the text around what follows.
bool AllowedInReference(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0x2028 || c == 0x2029) return false;
  if (c >= 0x202A && c <= 0x202E) return false;
  return !(c >= 0x2066 && c <= 0x2069);
}

// These are refused in a reference too, but reported differently: one whose only fault is a line
// break gets kBadReference, not kReferenceControl. U+0085 is not among them and counts as a
// control character.
bool IsLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

}  // namespace

bool HoldsControlCharacter(std::string_view reference) {
  while (!reference.empty()) {
    char32_t character = 0;
    const std::size_t length = ReadUtf8Character(reference, character);
    // Malformed UTF-8 ends the search, so a control character after it goes unreported and the
    // refusal is the general one.
    if (length == 0) return false;
    if (!AllowedInReference(character) && !IsLineBreak(character)) return true;
    reference.remove_prefix(length);
  }
  return false;
}

// Trims in place, even when it then returns false, and accepts a reference of spaces only as an
// empty one.
bool NormalizeReference(std::string& reference) {
  const std::size_t first = reference.find_first_not_of(' ');
  if (first == std::string::npos) {
    reference.clear();
    return true;
  }
  // A character other than a space is known to exist, so the second search cannot fail. For two
  // spaces, AB and a space, first is 2, the last is 3 and the length 2.
  reference = reference.substr(first, reference.find_last_not_of(' ') - first + 1);
  std::size_t characters = 0;
  // Counts characters, not bytes: an é stored as two bytes uses up one of the allowed characters.
  for (std::string_view rest = reference; !rest.empty(); ++characters) {
    char32_t character = 0;
    const std::size_t length = ReadUtf8Character(rest, character);
    if (length == 0 || !AllowedInReference(character)) return false;
    rest.remove_prefix(length);
  }
  return characters <= kMaxReferenceCharacters;
}

ReceiveOutcome Receive(ReceiptStore& store, const std::string& client, TextRequest request) {
  ReceiveOutcome outcome;
  // The reference is checked before the text, so when both are bad only the reference is reported
  // and nothing is decoded.
  if (!NormalizeReference(request.reference)) {
    outcome.refusal = HoldsControlCharacter(request.reference) ? Refusal::kReferenceControl
                                                               : Refusal::kBadReference;
    return outcome;
  }
  PastedMachineText read = ReadPastedMachineText(std::move(request.text), client);
  outcome.refusal = read.refusal;
  outcome.decoded = std::move(read.decoded);
  if (outcome.refusal != Refusal::kNone) return outcome;
  // Refers to the receipt inside outcome, so the reference set next is both stored and returned.
  Receipt& receipt = outcome.receipt = std::move(read.receipt);
  receipt.reference = std::move(request.reference);
  outcome.private_link_token = std::move(read.private_link_token);
  std::string error;
  // After a failed store the outcome still holds the receipt and its link token, though no receipt
  // was kept; only the refusal tells the caller so.
  if (!store.Add(receipt, error)) {
    VendorLog().Write("pasteline serve: a receipt could not be stored: " + error);
    outcome.refusal = Refusal::kStoreUnavailable;
  }
  return outcome;
}

}  // namespace machinedata::serve
