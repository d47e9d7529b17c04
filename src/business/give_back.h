// Giving a seat back: the machine that holds a seat of the key's entitlement frees it, from its own
// text and the key. The seat is free at once, no move is spent, and the machine's licence holds
// until it expires.
#pragma once

#include <cstdint>
#include <string>

#include "business/activation.h"

namespace machinedata::serve {

struct GiveBackRequest {
  std::string key;
  std::string text;  // the machine's text, as for activating
};

struct GiveBackOutcome {
  Refusal refusal = Refusal::kNone;
  DecodeResult decoded;      // kUnreadable: the decoder's result
  std::int64_t seat = 0;     // kNone: the number of the seat given back
  int throttle_seconds = 0;  // kActivateThrottled
};

// kNoSeatHere when no seat of the entitlement is held by the text's machine (within the tolerance
// of the seat's facts, its required groups the same); otherwise the refusals of Activate() before a
// seat is taken.
GiveBackOutcome GiveBack(const ActivationContext& context, const GiveBackRequest& request);

}  // namespace machinedata::serve
