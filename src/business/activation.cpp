// The activation steps, without HTTP: the key read and throttled, the text decoded, the seat
// found and decided on by reads that lock nothing, its licence signed, and then in a short write
// transaction the decision taken again and the seat taken, renewed or moved.
#include "business/activation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

#include "business/activation_key.h"
#include "business/log_lines.h"
#include "business/machine_text.h"
#include "http/networks.h"
#include "licence/feature_list.h"
#include "licence/licence_record.h"

namespace machinedata::serve {
namespace {

using store::Activation;
using store::Entitlement;
using store::EntitlementStore;
using store::KeyState;
using store::SeatTransaction;

// The licence's fields from the entitlement: its expiry the earlier of the entitlement's last day
// and the licence's lifetime from today.
LicenceFields FieldsFor(const Entitlement& entitlement, int32_t today) {
  LicenceFields fields;
  fields.product = entitlement.product;
  fields.features = FeatureList(entitlement.features);
  fields.tolerance = std::to_string(entitlement.tolerance);
  fields.required = GroupKeyList(entitlement.required_groups);
  int32_t last = 0;
  if (!entitlement.expires.empty()) ParseDate(entitlement.expires, last);
  if (entitlement.lifetime_days > 0) {
    const int32_t end = today + entitlement.lifetime_days;
    last = last == 0 ? end : std::min(last, end);
  }
  if (last != 0) fields.expires = FormatDate(last).chars;
  return fields;
}

// Reads and writes at most, when other requests keep changing the decision in between.
constexpr int kSeatAttempts = 4;

// What the reads decided for the machine: a refusal, its own seat again, a free seat, or the seat
// the customer picked moved to it; and the entitlement's terms it was decided on.
enum class SeatPlan { kRefused, kSame, kNew, kMove };
struct SeatDecision {
  SeatPlan plan = SeatPlan::kRefused;
  Refusal refusal = Refusal::kNone;
  std::optional<Activation> same;  // kSame
  std::int64_t moved = 0;          // kMove: the activation that holds the seat picked
  Entitlement terms;
};

// The same decision, on the same terms: what was signed before the write still holds.
bool SameDecision(const SeatDecision& a, const SeatDecision& b) {
  const auto terms = [](const Entitlement& e) {
    return std::tie(e.product, e.features, e.tolerance, e.required_groups, e.expires,
                    e.lifetime_days, e.suspended);
  };
  return a.plan == b.plan && a.refusal == b.refusal && terms(a.terms) == terms(b.terms) &&
         (a.same ? a.same->id : 0) == (b.same ? b.same->id : 0) && a.moved == b.moved;
}

// Decides from the seats what the machine gets; with `list` also the page of seats nearest it
// and the moves left when every seat is held. False when the store fails.
class SeatDeciding {
 public:
  SeatDeciding(const ActivationContext& context, const ActivationRequest& request,
               const std::string& line)
      : context_(context), request_(request), hashes_(GroupHashesOf(line)) {}

  bool operator()(SeatTransaction& seats, SeatDecision& decision, ActivationOutcome* list) const {
    const Entitlement& entitlement = seats.entitlement();
    decision = SeatDecision{};
    decision.terms = entitlement;
    const Refusal given = RefusalOfEntitlement(entitlement, context_.today);
    if (given != Refusal::kNone) return Refuse(decision, given);
    if (!seats.FindSameMachine(hashes_, entitlement.tolerance, entitlement.required_groups,
                               decision.same)) {
      return false;
    }
    decision.plan = decision.same ? SeatPlan::kSame : SeatPlan::kNew;
    if (decision.same || entitlement.seats_used < entitlement.seats) return true;
    return MoveOrList(seats, decision, list);
  }

 private:
  static bool Refuse(SeatDecision& decision, Refusal refusal) {
    decision.plan = SeatPlan::kRefused;
    decision.refusal = refusal;
    return true;
  }

  // Every seat is held: the seat the customer picked moves here while moves are left.
  bool MoveOrList(SeatTransaction& seats, SeatDecision& decision, ActivationOutcome* list) const {
    const Entitlement& entitlement = seats.entitlement();
    int moves = 0;
    if (!seats.CountMovesInLastYear(moves) ||
        (request_.move_seat != 0 && !seats.FindHeldSeat(request_.move_seat, decision.moved))) {
      return false;
    }
    const int moves_left = std::max(0, entitlement.moves_per_year - moves);
    if (list != nullptr && !ListNearest(seats, moves_left, *list)) return false;
    if (moves_left == 0) return Refuse(decision, Refusal::kActivateNoMovesLeft);
    if (decision.moved == 0) return Refuse(decision, Refusal::kActivateSeatsUsed);
    decision.plan = SeatPlan::kMove;
    return true;
  }

  bool ListNearest(SeatTransaction& seats, int moves_left, ActivationOutcome& outcome) const {
    const Entitlement& entitlement = seats.entitlement();
    outcome.moves_left = moves_left;
    outcome.seats_held = entitlement.seats_used;
    outcome.seats_page = std::clamp(request_.seats_page, 1, kSeatListPages);
    std::vector<Activation> nearest;
    if (!seats.NearestSeats(hashes_, entitlement.tolerance, entitlement.required_groups,
                            (outcome.seats_page - 1) * kSeatListPageSize, kSeatListPageSize,
                            nearest)) {
      return false;
    }
    outcome.seats.clear();
    for (const Activation& seat : nearest) {
      unsigned differing = 0;
      for (int group = 0; group < kGroupCount; ++group) {
        if (seat.group_hashes[group] != hashes_[group]) differing |= 1u << group;
      }
      outcome.seats.push_back({seat.seat_number, seat.activated_at, differing});
    }
    return true;
  }

  const ActivationContext& context_;
  const ActivationRequest& request_;
  const store::MachineGroupHashes hashes_;
};

// The licence the decision gives, signed before the write: for the machine's own seat its licence
// again (signed anew when licences have a lifetime), for a new seat a new licence. A seat stays
// bound to the machine that took it: a licence signed anew is for that machine's facts, never for
// the asking machine's, or a machine could drift away from the seat one group at a time.
Refusal LicenceFor(const ActivationContext& context, const SeatDecision& decision,
                   const std::string& asking_line, IssuedLicence& licence) {
  if (decision.same && decision.terms.lifetime_days == 0) {
    licence = decision.same->licence;
    return Refusal::kNone;
  }
  const IssueOutcome signed_licence =
      SignLicence(context.licence, decision.same ? decision.same->line : asking_line,
                  FieldsFor(decision.terms, context.today), context.today);
  licence = signed_licence.licence;
  return signed_licence.refusal == Refusal::kNone ? Refusal::kNone : Refusal::kIssueFailed;
}

// The write: the decision taken again with the entitlement locked, and when it is the same one,
// the receipt, the licence signed for it and the seat stored; true when that is to be committed.
class SeatTaking {
 public:
  SeatTaking(const SeatDeciding& deciding, const ActivationRequest& request,
             const SeatDecision& planned, ActivationOutcome& outcome)
      : deciding_(deciding), request_(request), planned_(planned), outcome_(outcome) {}

  bool changed() const { return changed_; }

  // Before the lock: the receipt and the licence, which a refusal rolls back with the rest.
  bool AddReceiptAndLicence(SeatTransaction& unlocked) {
    Receipt& receipt = outcome_.receipt;
    receipt.reference = planned_.terms.reference;
    if (!unlocked.AddReceipt(receipt)) return Refuse(Refusal::kStoreUnavailable);
    outcome_.licence.receipt_id = receipt.id;
    if (!unlocked.AddLicence(outcome_.licence, licence_id_)) {
      return Refuse(Refusal::kStoreUnavailable);
    }
    return true;
  }

  bool operator()(SeatTransaction& seats) {
    SeatDecision now;
    if (!deciding_(seats, now, nullptr)) return Refuse(Refusal::kStoreUnavailable);
    changed_ = !SameDecision(now, planned_) || now.terms.reference != planned_.terms.reference;
    if (changed_) return false;
    if (now.plan == SeatPlan::kMove && !seats.Release(now.moved, store::kReleasedByMove)) {
      return Refuse(Refusal::kStoreUnavailable);
    }
    Receipt& receipt = outcome_.receipt;
    Activation activation;
    activation.receipt_id = receipt.id;
    activation.licence_id = licence_id_;
    activation.group_hashes = GroupHashesOf(receipt.readings.front().line);
    // A seat moved keeps its number; a new one gets the smallest free.
    activation.seat_number = now.plan == SeatPlan::kMove ? request_.move_seat : 0;
    const bool recorded = now.same ? seats.RenewLicence(now.same->id, activation.licence_id)
                                   : seats.AddActivation(activation);
    if (!recorded) return Refuse(Refusal::kStoreUnavailable);
    outcome_.seat = now.same ? now.same->seat_number : activation.seat_number;
    receipt.licences = {outcome_.licence};
    outcome_.refusal = Refusal::kNone;
    return true;
  }

 private:
  bool Refuse(Refusal refusal) {
    outcome_.refusal = refusal;
    return false;
  }

  const SeatDeciding& deciding_;
  const ActivationRequest& request_;
  const SeatDecision& planned_;
  ActivationOutcome& outcome_;
  std::int64_t licence_id_ = 0;
  bool changed_ = false;
};

// A wrong key counts against the client's address, and one the store was asked for against the
// site's budget too; the one that reaches the address's limit is told on standard error.
void CountWrongKey(const ActivationContext& context, bool looked_up) {
  const std::string guesser = GuessingKeyOf(context.client);
  if (context.wrong_keys.CountWrongKey(guesser, looked_up, context.now)) {
    std::fprintf(stderr,
                 "pasteline serve: too many wrong activation keys from %s within a minute: it "
                 "waits until the minute is over\n",
                 guesser.c_str());
  }
}

// The seat decided on from reads that lock nothing, its licence signed, then written in a short
// transaction that takes the decision again; when another request changed it in between, all of
// it again, a few times at most.
KeyState TakeSeat(const ActivationContext& context, const ActivationRequest& request,
                  const std::string& key_hash, ActivationOutcome& outcome, std::string& error) {
  EntitlementStore entitlements(context.store, context.client);
  const Receipt text_receipt = outcome.receipt;
  const std::string& line = text_receipt.readings.front().line;
  const SeatDeciding deciding(context, request, line);
  for (int attempt = 0; attempt < kSeatAttempts; ++attempt) {
    SeatDecision planned;
    KeyState state = entitlements.ReadSeats(
        key_hash,
        [&](SeatTransaction& seats) {
          outcome.licences_expire = seats.entitlement().lifetime_days > 0;
          return deciding(seats, planned, &outcome);
        },
        error);
    if (state != KeyState::kCurrent) return state;
    outcome.refusal = planned.refusal;
    if (planned.plan == SeatPlan::kRefused) return state;
    outcome.same_seat = planned.plan == SeatPlan::kSame;
    outcome.moved = planned.plan == SeatPlan::kMove;
    outcome.refusal = LicenceFor(context, planned, line, outcome.licence);
    if (outcome.refusal != Refusal::kNone) return state;
    outcome.receipt = text_receipt;
    SeatTaking taking(deciding, request, planned, outcome);
    state = entitlements.WithSeats(
        key_hash, std::ref(taking), error,
        [&](SeatTransaction& unlocked) { return taking.AddReceiptAndLicence(unlocked); });
    if (state != KeyState::kCurrent || !taking.changed()) return state;
  }
  outcome.refusal = Refusal::kStoreUnavailable;
  return KeyState::kCurrent;
}

// Text that reads as an activation key, as the key's box reads one.
bool IsActivationKeyText(std::string_view text) {
  std::string key;
  return ReadActivationKey(text, key) == KeyText::kRead;
}

// Text that begins as a licence does, "MDL-" in either case after any blanks.
bool IsLicenceText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text.size() - first < 4) return false;
  std::string start(text.substr(first, 4));
  std::transform(start.begin(), start.end(), start.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return start == "MDL-";
}

// A licence given as the key, or the key pasted where the text goes with the key's box empty.
Refusal MixedUpBoxes(const ActivationRequest& request) {
  std::string key;
  const KeyText key_text = ReadActivationKey(request.key, key);
  if (key_text == KeyText::kRead) return Refusal::kNone;
  if (IsLicenceText(request.key)) return Refusal::kActivateLicenceAsKey;
  if (key_text == KeyText::kEmpty && IsActivationKeyText(request.text)) {
    return Refusal::kActivateKeyInTextBox;
  }
  return Refusal::kNone;
}

}  // namespace

store::MachineGroupHashes GroupHashesOf(std::string_view line) {
  GroupHashes hashes;
  HashMachineGroups(0, line, hashes);
  return {hashes[0], hashes[1], hashes[2], hashes[3]};
}

Refusal RefusalOfEntitlement(const Entitlement& entitlement, int32_t today) {
  int32_t last = 0;
  if (entitlement.suspended) return Refusal::kActivateKeySuspended;
  if (!entitlement.expires.empty() && ParseDate(entitlement.expires, last) && last < today) {
    return Refusal::kActivateExpired;
  }
  return Refusal::kNone;
}

Refusal ReadKeyOf(const ActivationContext& context, const std::string& text, std::string& key,
                  int& throttle_seconds) {
  throttle_seconds = context.wrong_keys.WaitSeconds(GuessingKeyOf(context.client), context.now);
  if (throttle_seconds > 0) return Refusal::kActivateThrottled;
  if (ReadActivationKey(text, key) != KeyText::kRead) {
    CountWrongKey(context, false);
    return Refusal::kActivateKeyMistyped;
  }
  return context.licence.key ? Refusal::kNone : Refusal::kActivateOff;
}

Refusal RefusalOfKeyState(const ActivationContext& context, KeyState state,
                          const std::string& error) {
  if (state == KeyState::kStoreAway) {
    VendorLog().Write("pasteline serve: an activation could not be stored: " + error);
    return Refusal::kStoreUnavailable;
  }
  if (state == KeyState::kCurrent) return Refusal::kNone;
  CountWrongKey(context, true);
  return state == KeyState::kReplaced ? Refusal::kActivateKeyReplaced
                                      : Refusal::kActivateKeyUnknown;
}

unsigned GroupsThatDiffer(const store::MachineGroupHashes& seat, std::string_view line) {
  LicenceRecord record;
  std::copy(seat.begin(), seat.end(), record.group_hashes);
  return DifferingGroups(record, line);
}

ActivationOutcome Activate(const ActivationContext& context, const ActivationRequest& request) {
  ActivationOutcome outcome;
  const auto refuse = [&outcome](Refusal refusal) {
    outcome.refusal = refusal;
    return outcome;
  };
  std::string key;
  // The boxes mixed up are told as such, and are no guess at a key.
  const Refusal mixed_up = MixedUpBoxes(request);
  if (mixed_up != Refusal::kNone) return refuse(mixed_up);
  const Refusal key_refusal = ReadKeyOf(context, request.key, key, outcome.throttle_seconds);
  if (key_refusal != Refusal::kNone) return refuse(key_refusal);
  PastedMachineText read = ReadPastedMachineText(request.text, context.client);
  outcome.decoded = std::move(read.decoded);
  if (read.refusal != Refusal::kNone) {
    return refuse(IsActivationKeyText(request.text) ? Refusal::kActivateKeyInTextBox
                                                    : read.refusal);
  }
  if (outcome.decoded.readings.size() != 1) return refuse(Refusal::kActivateAmbiguous);
  outcome.receipt = std::move(read.receipt);
  outcome.private_link_token = std::move(read.private_link_token);
  std::string error;
  const KeyState state = TakeSeat(context, request, ActivationKeyHash(key), outcome, error);
  if (state == KeyState::kCurrent) return outcome;
  return refuse(RefusalOfKeyState(context, state, error));
}

}  // namespace machinedata::serve
