// libFuzzer target for the reading of the activation site's answers: the first byte chooses the
// call and the status, the rest is the body. Besides the sanitizers' findings, a broken promise
// aborts: only a 201 or 200 with a licence of a licence's size activates, only a 200 gives back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_promise.h"
#include "licence/licence_text.h"
#include "licence/site_exchange.h"

namespace {

void Require(bool condition, const char* promise) {
  if (!condition) BreakPromise("site answer reader", promise);
}

constexpr int kStatuses[] = {200, 201, 302, 400, 403, 404, 409, 410, 422, 429, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace machinedata;
  if (size == 0) return 0;
  SiteExchange exchange;
  exchange.answered = true;
  exchange.status = kStatuses[(data[0] & 0x7F) % (sizeof kStatuses / sizeof kStatuses[0])];
  exchange.retry_after = "30";
  exchange.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const SiteCall call = (data[0] & 0x80) != 0 ? SiteCall::kDeactivate : SiteCall::kActivate;
  const SiteAnswer answer = ReadSiteAnswer(call, exchange);
  const bool activated =
      answer.outcome == SiteOutcome::kActivated || answer.outcome == SiteOutcome::kSameSeat;
  Require(!activated || call == SiteCall::kActivate, "giving back never activates");
  Require(!activated || exchange.status == 200 || exchange.status == 201, "activated on 200/201");
  Require(activated == !answer.licence.empty(), "a licence exactly when activated");
  Require(answer.licence.size() <= kMaxLicenceTextBytes, "the licence is a licence's size");
  Require(answer.outcome != SiteOutcome::kGivenBack || exchange.status == 200, "given back on 200");
  Require(answer.reason_code.size() <= kMaxReasonCodeLength, "the reason code is short");
  Require(answer.wait_seconds >= 0 && answer.wait_seconds <= kMaxWaitSeconds, "the wait is bound");
  return 0;
}
