// Giving a seat back, without HTTP: the key and the text read as for activating, then in the
// entitlement's transaction the seat of the text's machine released, by the machine.
#include "business/give_back.h"

#include <optional>

#include "business/activation_key.h"
#include "business/machine_text.h"

namespace machinedata::serve {

// Works in three stages, each entered only when the one before raised no refusal: the key is read,
// the text is decoded, then a callback runs inside the entitlement's transaction. The callback
// writes its refusal and the seat number straight into outcome, and returns true only when a seat
// was released. The key reaches the store as its hash.
GiveBackOutcome GiveBack(const ActivationContext& context, const GiveBackRequest& request) {
  GiveBackOutcome outcome;
  std::string key;
  outcome.refusal = ReadKeyOf(context, request.key, key, outcome.throttle_seconds);
  if (outcome.refusal != Refusal::kNone) return outcome;
  PastedMachineText read = ReadPastedMachineText(request.text, context.client);
  outcome.decoded = std::move(read.decoded);
  outcome.refusal = read.refusal;
  if (outcome.refusal != Refusal::kNone) return outcome;
  // Two readings would mean two possible machines, and none leaves nothing to hash. Requiring
  // exactly one also keeps front() below valid.
  if (outcome.decoded.readings.size() != 1) {
    outcome.refusal = Refusal::kActivateAmbiguous;
    return outcome;
  }
  const store::MachineGroupHashes machine = GroupHashesOf(outcome.decoded.readings.front().line);
  store::EntitlementStore entitlements(context.store, context.client);
  std::string error;
  const store::KeyState state = entitlements.WithSeats(
      ActivationKeyHash(key),
      [&](store::SeatTransaction& seats) {
        const store::Entitlement& entitlement = seats.entitlement();
        outcome.refusal = RefusalOfEntitlement(entitlement, context.today);
        if (outcome.refusal != Refusal::kNone) return false;
        std::optional<store::Activation> held;
        // False means the lookup itself failed; true with held empty means it worked and no seat
        // matched. The two end in different refusals.
        if (!seats.FindSameMachine(machine, entitlement.tolerance, entitlement.required_groups,
                                   held)) {
          outcome.refusal = Refusal::kStoreUnavailable;
        } else if (!held) {
          outcome.refusal = Refusal::kNoSeatHere;
        } else if (!seats.Release(held->id, store::kReleasedByMachine)) {
          outcome.refusal = Refusal::kStoreUnavailable;
        } else {
          outcome.seat = held->seat_number;
        }
        return outcome.refusal == Refusal::kNone;
      },
      error);
  // A refusal set by the callback survives only under kCurrent; any other state replaces it. The
  // seat may already be filled in by then, so it counts only when the refusal is kNone.
  if (state != store::KeyState::kCurrent) {
    outcome.refusal = RefusalOfKeyState(context, state, error);
  }
  return outcome;
}

}  // namespace machinedata::serve
