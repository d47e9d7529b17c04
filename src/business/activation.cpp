// The activation steps, without HTTP: the key read and throttled, the text decoded, then in the
// entitlement's transaction the seat found, taken or moved, and its licence signed and stored.
#include "business/activation.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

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
  int32_t last = 0;
  if (!entitlement.expires.empty()) ParseDate(entitlement.expires, last);
  if (entitlement.lifetime_days > 0) {
    const int32_t end = today + entitlement.lifetime_days;
    last = last == 0 ? end : std::min(last, end);
  }
  if (last != 0) fields.expires = FormatDate(last).chars;
  return fields;
}

// The work of the entitlement's transaction; true when what it did is to be committed.
class SeatTaking {
 public:
  SeatTaking(const ActivationContext& context, const ActivationRequest& request,
             ActivationOutcome& outcome)
      : context_(context), request_(request), outcome_(outcome) {}

  bool operator()(SeatTransaction& seats) {
    const Entitlement& entitlement = seats.entitlement();
    outcome_.licences_expire = entitlement.lifetime_days > 0;
    const Refusal given = RefusalOfEntitlement(entitlement, context_.today);
    if (given != Refusal::kNone) return Refuse(given);
    const std::string& line = outcome_.receipt.readings.front().line;
    std::optional<Activation> same;
    if (!seats.FindSameMachine(GroupHashesOf(line), entitlement.tolerance, same)) {
      return Refuse(Refusal::kStoreUnavailable);
    }
    if (same) {
      outcome_.same_seat = true;
      return GiveLicence(seats, &*same);
    }
    if (entitlement.seats_used < entitlement.seats) return GiveLicence(seats, nullptr);
    return MoveOrList(seats, line);
  }

 private:
  bool Refuse(Refusal refusal) {
    outcome_.refusal = refusal;
    return false;
  }

  // Every seat is held: the seat the customer picked moves here while moves are left; otherwise
  // the seats are listed.
  bool MoveOrList(SeatTransaction& seats, const std::string& line) {
    const Entitlement& entitlement = seats.entitlement();
    outcome_.moves_left = std::max(0, entitlement.moves_per_year - seats.moves_in_last_year());
    outcome_.seats.clear();
    if (!seats.LoadActive()) return Refuse(Refusal::kStoreUnavailable);
    std::int64_t picked = 0;  // the activation that holds the seat picked
    for (const Activation& active : seats.active()) {
      outcome_.seats.push_back(
          {active.seat_number, active.activated_at, GroupsThatDiffer(active.group_hashes, line)});
      if (request_.move_seat != 0 && active.seat_number == request_.move_seat) picked = active.id;
    }
    if (outcome_.moves_left == 0) return Refuse(Refusal::kActivateNoMovesLeft);
    if (picked == 0) return Refuse(Refusal::kActivateSeatsUsed);
    if (!seats.Release(picked, store::kReleasedByMove)) return Refuse(Refusal::kStoreUnavailable);
    outcome_.moved = true;
    return GiveLicence(seats, nullptr, request_.move_seat);
  }

  // The text's receipt and its licence: for the machine's own seat its licence again (signed anew
  // when licences have a lifetime), for a new seat a new licence and activation. A seat stays bound
  // to the machine that took it: a licence signed anew is for that machine's facts, never for the
  // asking machine's, or a machine could drift away from the seat one group at a time.
  // A new seat gets seat_number, or when that is 0 the smallest free one.
  bool GiveLicence(SeatTransaction& seats, const Activation* same, std::int64_t seat_number = 0) {
    const Entitlement& entitlement = seats.entitlement();
    Receipt& receipt = outcome_.receipt;
    receipt.reference = entitlement.reference;
    if (!seats.AddReceipt(receipt)) return Refuse(Refusal::kStoreUnavailable);
    const std::string& asking_line = receipt.readings.front().line;
    if (same != nullptr && entitlement.lifetime_days == 0) {
      outcome_.licence = same->licence;
    } else {
      const IssueOutcome signed_licence =
          SignLicence(context_.licence, same != nullptr ? same->line : asking_line,
                      FieldsFor(entitlement, context_.today), context_.today);
      if (signed_licence.refusal != Refusal::kNone) return Refuse(Refusal::kIssueFailed);
      outcome_.licence = signed_licence.licence;
    }
    outcome_.licence.receipt_id = receipt.id;
    Activation activation;
    activation.receipt_id = receipt.id;
    activation.group_hashes = GroupHashesOf(asking_line);
    activation.seat_number = seat_number;
    if (!seats.AddLicence(outcome_.licence, activation.licence_id)) {
      return Refuse(Refusal::kStoreUnavailable);
    }
    const bool recorded = same != nullptr ? seats.RenewLicence(same->id, activation.licence_id)
                                          : seats.AddActivation(activation);
    if (!recorded) return Refuse(Refusal::kStoreUnavailable);
    outcome_.seat = same != nullptr ? same->seat_number : activation.seat_number;
    receipt.licences = {outcome_.licence};
    outcome_.refusal = Refusal::kNone;
    return true;
  }

  const ActivationContext& context_;
  const ActivationRequest& request_;
  ActivationOutcome& outcome_;
};

// A wrong key counts against the client's address, and one the store was asked for against the
// site's budget too; the one that reaches the address's limit is told on standard error.
void CountWrongKey(const ActivationContext& context, bool looked_up) {
  const std::string guesser = GuessingKeyOf(context.client);
  if (context.wrong_keys.CountWrongKey(guesser, looked_up, std::chrono::steady_clock::now())) {
    std::fprintf(stderr,
                 "pasteline serve: too many wrong activation keys from %s within a minute: it "
                 "waits until the minute is over\n",
                 guesser.c_str());
  }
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
  throttle_seconds = context.wrong_keys.WaitSeconds(GuessingKeyOf(context.client),
                                                    std::chrono::steady_clock::now());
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
  EntitlementStore entitlements(context.store, context.client);
  std::string error;
  const Receipt text_receipt = outcome.receipt;
  const KeyState state = entitlements.WithSeats(
      ActivationKeyHash(key),
      [&](SeatTransaction& seats) {
        outcome.receipt = text_receipt;
        return SeatTaking(context, request, outcome)(seats);
      },
      error);
  if (state == KeyState::kCurrent) return outcome;
  return refuse(RefusalOfKeyState(context, state, error));
}

}  // namespace machinedata::serve
