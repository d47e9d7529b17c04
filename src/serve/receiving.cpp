// The receiving steps, without HTTP.
#include "serve/receiving.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "serve/private_links.h"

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

ReceiveOutcome Receive(ReceiptStore& store, ReceiptRateLimit& limit, const std::string& client,
                       TextRequest request) {
  ReceiveOutcome outcome;
  if (!NormalizeReference(request.reference)) {
    outcome.refusal = Refusal::kBadReference;
    return outcome;
  }
  if (!limit.Allow(client, std::chrono::steady_clock::now())) {
    outcome.refusal = Refusal::kTooMany;
    return outcome;
  }
  if (LooksLikeUtf16(request.text)) {
    outcome.refusal = Refusal::kUtf16;
    return outcome;
  }
  outcome.decoded = DecodePastedText(request.text);
  if (outcome.decoded.status == DecodeStatus::kInvalid) {
    outcome.refusal = IsPastedTwice(request.text) ? Refusal::kPastedTwice : Refusal::kUnreadable;
    return outcome;
  }
  Receipt& receipt = outcome.receipt;
  receipt.reference = std::move(request.reference);
  receipt.client_address = client;
  receipt.status = outcome.decoded.status;
  receipt.readings = std::move(outcome.decoded.readings);
  receipt.text = std::move(request.text);
  // Without random bits to be had, the receipt is kept without a private link.
  outcome.private_link_token = NewPrivateLinkToken();
  if (!outcome.private_link_token.empty()) {
    receipt.private_link_hash = PrivateLinkHash(outcome.private_link_token);
  }
  std::string error;
  if (!store.Add(receipt, error)) {
    std::fprintf(stderr, "pasteline serve: a receipt could not be stored: %s\n", error.c_str());
    outcome.refusal = Refusal::kStoreUnavailable;
  }
  return outcome;
}

}  // namespace machinedata::serve
