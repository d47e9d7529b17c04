// Entitlements a customer activates with a key: the seats, features and terms a vendor sold, the
// keys (kept only as their SHA-256), and the activations that hold the seats. A seat is taken in
// one transaction with its entitlement locked, so that two machines never get the last one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/receipt_store.h"
#include "store/sql_values.h"

namespace machinedata::store {

struct Entitlement {
  std::int64_t id = 0;
  std::string product;
  int seats = 1;
  std::uint32_t features = 0;  // bit n: feature n
  int tolerance = 1;
  std::string expires;    // YYYY-MM-DD, the last day it holds; empty: never
  int lifetime_days = 0;  // a licence's days from its activation; 0: until the entitlement's expiry
  int moves_per_year = 0;  // seats a customer may move within any 365 days
  std::string reference;   // the shop's order number
  std::string created;     // UTC, ISO 8601
  bool suspended = false;
  int seats_used = 0;  // read only: the activations that hold a seat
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
  std::string released_by;   // "move" (the customer moved the seat) or "vendor"
  std::string line;          // the receipt's machine line
  IssuedLicence licence;
  // The machine's four groups of facts hashed (network adapter, processor, Windows, drive C:).
  MachineGroupHashes group_hashes{};
  // Renewed before seats kept their first machine's facts: the machine that holds it may not be
  // the one that took it.
  bool may_have_drifted = false;
};

constexpr char kReleasedByMove[] = "move";
constexpr char kReleasedByVendor[] = "vendor";

// kStoreAway: the store could not be asked, or failed in the transaction.
enum class KeyState { kUnknown, kCurrent, kReplaced, kStoreAway };

class SqlSession;

// The rows of the entitlement, entitlement_key and activation tables as stored, numbers and all:
// what a copy of the store carries besides the receipts.
struct EntitlementTableRows {
  std::array<SqlRows, 3> tables;
};

bool ReadEntitlementTables(SqlSession& session, EntitlementTableRows& rows);
// Into a store that holds the receipts and licences the activations name.
bool WriteEntitlementTables(SqlSession& session, const EntitlementTableRows& rows,
                            std::string& error);

// What a seat's transaction sees and may change: one entitlement, locked until the transaction
// ends.
class SeatTransaction {
 public:
  SeatTransaction(SqlSession& session, Entitlement entitlement);

  // The entitlement as the transaction found it, its seats_used counted then.
  const Entitlement& entitlement() const { return entitlement_; }
  // Seats the customer moved within the last 365 days.
  int moves_in_last_year() const { return moves_; }
  // After LoadActive: the activations that hold a seat, oldest first.
  const std::vector<Activation>& active() const { return active_; }

  bool Load();
  bool LoadActive();
  // The oldest activation holding a seat whose machine differs in at most `tolerance` groups from
  // the hashes; none when there is none. False when the store fails.
  bool FindSameMachine(const MachineGroupHashes& hashes, int tolerance,
                       std::optional<Activation>& found);
  // Sets the receipt's id and time.
  bool AddReceipt(Receipt& receipt);
  bool AddLicence(const IssuedLicence& licence, std::int64_t& id);
  // Sets the activation's id and time.
  bool AddActivation(Activation& activation);
  // The seat's licence is the renewed one; its receipt and machine stay those that took it.
  bool RenewLicence(std::int64_t activation_id, std::int64_t licence_id);
  bool Release(std::int64_t activation_id, const std::string& by);

 private:
  SqlSession& session_;
  Entitlement entitlement_;
  std::vector<Activation> active_;
  int moves_ = 0;
};

class EntitlementStore {
 public:
  explicit EntitlementStore(ReceiptStore& store);

  // Stores a new entitlement with its key's hash, setting its id and time.
  bool Create(Entitlement& entitlement, const std::string& key_hash, std::string& error);
  std::optional<Entitlement> Find(std::int64_t id);
  // Newest first; reference exact, or empty for any; only those numbered below before_id unless
  // it is 0.
  std::vector<Entitlement> List(const std::string& reference, int offset, int limit,
                                std::int64_t& total, std::int64_t before_id = 0);
  // Every activation of the entitlement, oldest first.
  std::vector<Activation> Activations(std::int64_t entitlement_id);
  // Writes the seats, expiry, features and suspension.
  bool Update(const Entitlement& entitlement, std::string& error);
  // The entitlement's keys are replaced by the new one's hash.
  bool ReplaceKey(std::int64_t entitlement_id, const std::string& key_hash, std::string& error);
  // Releases the seat of one of the entitlement's activations; false when it holds none.
  bool Release(std::int64_t entitlement_id, std::int64_t activation_id, const std::string& by,
               std::string& error);

  // Looks the key's hash up; for a current key, runs the work in one transaction with its
  // entitlement locked, and commits what it did when it returns true. error: the store's reason.
  using SeatWork = std::function<bool(SeatTransaction& seats)>;
  KeyState WithSeats(const std::string& key_hash, const SeatWork& work, std::string& error);

 private:
  StoreDialect& dialect_;
};

}  // namespace machinedata::store
