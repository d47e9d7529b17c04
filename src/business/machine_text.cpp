// Reading a pasted text: the checks that tell why a text cannot be read, the decoder, and the
// receipt it makes.
#include "business/machine_text.h"

#include <algorithm>

#include "business/private_links.h"

namespace machinedata::serve {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool LooksLikeUtf16(std::string_view text) {
  if (text.size() < 2) return false;
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  // Without a mark: ASCII characters, each with a zero byte before or after it.
  const std::size_t checked = std::min<std::size_t>(text.size() / 2 * 2, 64);
  if (checked < 8) return false;
  int zero_even = 0;
  int zero_odd = 0;
  for (std::size_t i = 0; i < checked; ++i) {
    if (text[i] == '\0') ++(i % 2 == 0 ? zero_even : zero_odd);
  }
  const int pairs = static_cast<int>(checked / 2);
  return zero_even == pairs || zero_odd == pairs;
}

bool IsPastedTwice(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The copies are as long as each other, and the middle between them blank: each shorter copy
  // adds one character to each end of the middle.
  constexpr std::size_t kShortestCopy = 16;
  const std::size_t n = text.size();
  for (std::size_t half = n / 2; half >= kShortestCopy; --half) {
    if (n > 2 * half && (!IsBlank(text[half]) || !IsBlank(text[n - half - 1]))) return false;
    if (text.substr(0, half) == text.substr(n - half)) {
      return DecodePastedText(text.substr(0, half)).status != DecodeStatus::kInvalid;
    }
  }
  return false;
}

PastedMachineText ReadPastedMachineText(std::string text, const std::string& client) {
  PastedMachineText read;
  if (LooksLikeUtf16(text)) {
    read.refusal = Refusal::kUtf16;
    return read;
  }
  read.decoded = DecodePastedText(text);
  if (read.decoded.status == DecodeStatus::kInvalid) {
    read.refusal = IsPastedTwice(text) ? Refusal::kPastedTwice : Refusal::kUnreadable;
    return read;
  }
  store::Receipt& receipt = read.receipt;
  receipt.client_address = client;
  receipt.status = read.decoded.status;
  receipt.readings = read.decoded.readings;
  receipt.text = std::move(text);
  // Without random bits to be had, the receipt is kept without a private link.
  read.private_link_token = NewPrivateLinkToken();
  if (!read.private_link_token.empty()) {
    receipt.private_link_hash = PrivateLinkHash(read.private_link_token);
  }
  return read;
}

}  // namespace machinedata::serve
