// Self-service activation: a customer's key and pasted machine text give this machine a seat of
// the key's entitlement and a licence for it, the same seat again, or the list of seats and a move.
// One outcome comes back, which the routes turn into a page or JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "business/licence_issuing.h"
#include "business/rate_limits.h"
#include "business/refusal.h"
#include "decode/paste_decoder.h"
#include "store/entitlement_store.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

// A seat held by another machine, as the customer may see it: when, and which groups of its facts
// differ from this machine's (bit n: group n), never the facts.
struct SeatView {
  std::int64_t seat = 0;     // its number within the entitlement
  std::string activated_at;  // UTC, ISO 8601
  unsigned differing_groups = 0;
};

// The seats a page of the list shows a customer whose machine finds every seat held, and the
// pages that may be asked for: the 1,000 nearest seats.
constexpr int kSeatListPageSize = 20;
constexpr int kSeatListPages = 50;

// The fields of an activation as text: the key, the pasted text, and the seat to move.
struct ActivationFields {
  std::string key;
  std::string text;
  std::string move;        // digits; empty: none
  std::string seats_page;  // digits; empty: the first
};

struct ActivationRequest {
  std::string key;
  std::string text;
  std::int64_t move_seat = 0;  // the number of the seat that moves to this machine; 0: none
  int seats_page = 1;          // the page of the seats listed when every seat is held
};

struct ActivationOutcome {
  Refusal refusal = Refusal::kNone;
  DecodeResult decoded;  // kUnreadable: the decoder's result
  // kNone: the receipt of the text, the licence it got, and its private link's token.
  Receipt receipt;
  IssuedLicence licence;
  std::string private_link_token;
  std::int64_t seat = 0;   // the number of the machine's seat within the entitlement
  bool same_seat = false;  // the machine held a seat already
  bool moved = false;      // a seat was moved to it
  // kActivateSeatsUsed, kActivateNoMovesLeft: a page of the seats, those whose machines differ
  // from this one in the fewest groups first, then the oldest; the seats held, and the moves left.
  std::vector<SeatView> seats;
  int seats_page = 1;
  int seats_held = 0;
  int moves_left = 0;
  bool licences_expire = false;  // the entitlement's licences have a lifetime
  int throttle_seconds = 0;      // kActivateThrottled
};

// What activating needs: the store, how licences are signed, and the wrong keys' throttle.
struct ActivationContext {
  store::ReceiptStore& store;
  const LicenceSettings& licence;
  WrongKeyThrottle& wrong_keys;  // counted by GuessingKeyOf the client's address
  std::string client;            // the client's address
  int32_t today = 0;             // days since 2000-01-01
  // When the request came: its wrong keys are counted, and waited out, from this moment.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

ActivationOutcome Activate(const ActivationContext& context, const ActivationRequest& request);

// The steps activating and giving a seat back share.
// The key read, unless the client must wait for its wrong keys (throttle_seconds set): kNone with
// key canonical, or the refusal; a mistyped key counts as a wrong one. Activation off refuses
// every well-formed key.
Refusal ReadKeyOf(const ActivationContext& context, const std::string& text, std::string& key,
                  int& throttle_seconds);
// The refusal of the key's state in the store (kNone: current); an unknown or replaced key counts
// as a wrong one.
Refusal RefusalOfKeyState(const ActivationContext& context, store::KeyState state,
                          const std::string& error);
// kActivateKeySuspended, kActivateExpired (after its last day), or kNone.
Refusal RefusalOfEntitlement(const store::Entitlement& entitlement, int32_t today);
// The four groups of a machine line's facts hashed, as a seat keeps them.
store::MachineGroupHashes GroupHashesOf(std::string_view line);

// The groups of facts in which a machine line differs from a seat's (bit n: group n).
unsigned GroupsThatDiffer(const store::MachineGroupHashes& seat, std::string_view line);

}  // namespace machinedata::serve
