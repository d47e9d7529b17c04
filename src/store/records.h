// What the store keeps, as plain values: receipts with their readings and licences, entitlements
// and the activations that hold their seats, and the store's clock. Every part of the store uses
// these; they use nothing of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/machine_line_shape.h"
#include "decode/paste_decoder.h"

namespace machinedata::store {

// The schema version this program writes.
constexpr int kCurrentSchemaVersion = 7;

// A licence issued for a receipt, as the store keeps it.
struct IssuedLicence {
  std::int64_t id = 0;  // the store's number for it; 0 until it is stored
  std::int64_t receipt_id = 0;
  std::uint32_t serial = 0;
  std::string product;
  std::string issued;          // YYYY-MM-DD
  std::string expires;         // YYYY-MM-DD, the last day it holds; empty: never
  std::uint32_t features = 0;  // bit n: feature n
  int tolerance = 1;
  std::string text;  // the licence as the customer pastes it
  int key_id = 0;
};

struct Receipt {
  std::int64_t id = 0;
  std::string received_at;  // UTC, ISO 8601, e.g. 2026-12-13T21:42:21Z
  std::string reference;
  std::string client_address;
  DecodeStatus status = DecodeStatus::kDecoded;  // or kAmbiguous
  // The machine line, or every reading of an ambiguous text.
  std::vector<Reading> readings;
  // The text exactly as it was received, so that a later decoder can read it again.
  std::string text;
  // SHA-256 of the customer's private link (32 bytes); empty for a receipt without one.
  std::string private_link_hash;
  // The licences issued for it, oldest first.
  std::vector<IssuedLicence> licences;

  std::vector<std::string> Lines() const;
};

struct ReceiptFilter {
  std::string reference;         // exact; empty for any
  std::string hardware_address;  // exact, in any reading; empty for any
  std::int64_t before_id = 0;    // only receipts older than this one; 0 for any
};

// Why the previous receipt was chosen: the same reference, or (without one) the same hardware
// address.
enum class PreviousBasis { kReference, kHardwareAddress };

struct Entitlement {
  std::int64_t id = 0;
  std::string product;
  int seats = 1;
  std::uint32_t features = 0;  // bit n: feature n
  int tolerance = 1;
  // The groups of the machine's facts that must match whatever the tolerance (bit n: group n), as
  // a licence's required groups: every licence of the entitlement carries them, and a machine that
  // differs from a seat's in one of them is not the seat's machine.
  unsigned required_groups = 0;
  std::string expires;    // YYYY-MM-DD, the last day it holds; empty: never
  int lifetime_days = 0;  // a licence's days from its activation; 0: until the entitlement's expiry
  int moves_per_year = 0;  // seats a customer may move within any 365 days
  std::string reference;   // the shop's order number
  std::string created;     // UTC, ISO 8601
  bool suspended = false;
  std::string customer_name;   // as the vendor wrote it; empty: not given
  std::string customer_email;  // empty: not given
  int seats_used = 0;  // the activations that hold a seat, counted as they take and release one
};

using MachineGroupHashes = std::array<std::uint32_t, 4>;

// A machine's activation: the receipt of the text it was activated with, and its seat's licence,
// the latest one when it was renewed.
struct Activation {
  std::int64_t id = 0;
  std::int64_t entitlement_id = 0;
  std::int64_t receipt_id = 0;
  std::int64_t licence_id = 0;
  std::string activated_at;  // UTC, ISO 8601
  std::string released_at;   // empty while it holds its seat
  // "move" (the customer moved the seat), "vendor", or "machine" (the machine gave it back)
  std::string released_by;
  std::string line;  // the receipt's machine line
  IssuedLicence licence;
  // The machine's four groups of facts hashed (network adapter, processor, Windows, drive C:).
  MachineGroupHashes group_hashes{};
  // Renewed before seats kept their first machine's facts: the machine that holds it may not be
  // the one that took it.
  bool may_have_drifted = false;
  // The seat's number within its entitlement, 1 to its seats, what the customer sees: a new seat
  // takes the smallest one no held seat has, a moved seat's goes with it. 0: released before
  // seats had numbers.
  std::int64_t seat_number = 0;
};

// An entitlement's state, one at a time: suspended before expired (its last day before today),
// expired before full (every seat held); active otherwise. kAny: no state asked for.
enum class EntitlementState { kAny, kActive, kSuspended, kExpired, kFull };

// today: YYYY-MM-DD, UTC.
EntitlementState StateOf(const Entitlement& entitlement, const std::string& today);
// "active", "suspended", "expired", "full"; "" for kAny. Parse takes those and "" (kAny).
const char* StateName(EntitlementState state);
bool ParseState(const std::string& name, EntitlementState& state);

// What a list of entitlements is narrowed to; each part empty (or kAny, or 0) for any.
struct EntitlementFilter {
  std::string reference;  // exact
  // A part of the reference, the customer's name or e-mail; ASCII letters in either case. "%",
  // "_" and every other character stand for themselves.
  std::string text;
  std::string customer_email;  // whole, ASCII letters in either case
  EntitlementState state = EntitlementState::kAny;
  std::int64_t before_id = 0;  // only those numbered below it
};

// Activations a day, and seats used against seats, of one entitlement or of all.
struct ActivationPicture {
  std::string first_day;  // YYYY-MM-DD, UTC: the oldest day counted
  int days = 0;           // days counted, first_day to today
  // Only the days with activations, oldest first: day (YYYY-MM-DD) and count.
  std::vector<std::pair<std::string, std::int64_t>> per_day;
  std::int64_t seats_used = 0;
  std::int64_t seats = 0;
};

// One of an entitlement's keys, known only by its times.
struct EntitlementKeyRecord {
  std::string created;   // UTC, ISO 8601
  std::string replaced;  // empty: the current key
};

// One change of an entitlement as its history keeps it, written in the change's own transaction.
struct EntitlementEvent {
  std::int64_t id = 0;
  std::int64_t entitlement_id = 0;
  std::string at;  // UTC, ISO 8601
  std::string kind;
  std::string field;  // a change's field (its JSON name); empty for the other kinds
  std::string old_value;
  std::string new_value;
  std::int64_t seat_number = 0;  // the seat's number where the change is a seat's; 0: none
  std::string client_address;    // the address the change came from, or kFromCommandLine
};

// The kinds of change: made; a field changed; suspended, resumed; the key replaced; a seat taken,
// its licence renewed, moved by the customer, given back by its machine, released by the vendor.
constexpr char kEventMade[] = "made";
constexpr char kEventChanged[] = "changed";
constexpr char kEventSuspended[] = "suspended";
constexpr char kEventResumed[] = "resumed";
constexpr char kEventKeyReplaced[] = "key_replaced";
constexpr char kEventSeatTaken[] = "seat_taken";
constexpr char kEventRenewed[] = "renewed";
constexpr char kEventMoved[] = "moved";
constexpr char kEventGivenBack[] = "given_back";
constexpr char kEventReleased[] = "released";
// The address of a change made with `pasteline entitlement`.
constexpr char kFromCommandLine[] = "command line";

constexpr char kReleasedByMove[] = "move";
constexpr char kReleasedByVendor[] = "vendor";
constexpr char kReleasedByMachine[] = "machine";

// The hardware address of a reading: its fact, or the first piece of a line that is not a machine
// line.
std::string HardwareAddressOf(const Reading& reading);

// The time now as the store keeps it: UTC, ISO 8601, to the second.
std::string UtcNow();
// The time as many days before now, the same way.
std::string UtcDaysAgo(int days);

}  // namespace machinedata::store
