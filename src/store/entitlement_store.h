// Entitlements a customer activates with a key: the seats, features and terms a vendor sold, the
// keys (kept only as their SHA-256), and the activations that hold the seats. A seat is taken in
// one short transaction with its entitlement locked, so that two machines never get the last one;
// what is read to decide it is read before, without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/receipt_store.h"
#include "store/records.h"
#include "store/seat_transaction.h"

namespace machinedata::store {

class SqlSession;
class SeatTransaction;

// A page of an entitlement's history, newest first; older: the before_id of the next page, 0 when
// this one holds the oldest change.
struct EntitlementHistoryPage {
  std::vector<EntitlementEvent> events;
  std::int64_t older = 0;
};

// kStoreAway: the store could not be asked, or failed in the transaction.
enum class KeyState { kUnknown, kCurrent, kReplaced, kStoreAway };

class EntitlementStore {
 public:
  // Kept in the receipts' database: the store's dialect() is the one seam between them. Every
  // change made through it is recorded in the entitlement's history as coming from client_address.
  explicit EntitlementStore(ReceiptStore& store, std::string client_address = kFromCommandLine);

  // Stores a new entitlement with its key's hash, setting its id and time.
  bool Create(Entitlement& entitlement, const std::string& key_hash, std::string& error);
  // The reads give nothing and set error when the store could not be read; error is empty when
  // they could.
  std::optional<Entitlement> Find(std::int64_t id, std::string& error);
  // Newest first; reference exact, or empty for any; only those numbered below before_id unless
  // it is 0.
  std::vector<Entitlement> List(const std::string& reference, int offset, int limit,
                                std::int64_t& total, std::string& error,
                                std::int64_t before_id = 0);
  // Newest first, those the filter lets through.
  std::vector<Entitlement> List(const EntitlementFilter& filter, int offset, int limit,
                                std::int64_t& total, std::string& error);
  // The activations a day over the last days (today the last), and the seats used against the
  // seats, of the entitlement, or of all when entitlement_id is 0.
  ActivationPicture Picture(std::int64_t entitlement_id, int days, std::string& error);
  // The entitlement's keys, oldest first.
  std::vector<EntitlementKeyRecord> Keys(std::int64_t entitlement_id, std::string& error);
  // The entitlement's history, newest first: at most limit changes, those older than before_id
  // unless it is 0.
  EntitlementHistoryPage History(std::int64_t entitlement_id, std::int64_t before_id, int limit,
                                 std::string& error);
  // Every activation of the entitlement, oldest first.
  std::vector<Activation> Activations(std::int64_t entitlement_id, std::string& error);
  // A page of them: `limit` after the first `offset` of those numbered above after_id.
  std::vector<Activation> Activations(std::int64_t entitlement_id, int offset, int limit,
                                      std::int64_t after_id, std::string& error);
  // How many activations the entitlement has had, holding a seat or not; -1 when the store fails.
  std::int64_t CountActivations(std::int64_t entitlement_id, std::string& error);
  // Writes the seats, moves, expiry, features, suspension and customer, the entitlement locked.
  // seats_in_use: the seats its machines hold; when the seats change to fewer than that, nothing is
  // written (false).
  bool Update(const Entitlement& entitlement, int& seats_in_use, std::string& error);
  // The entitlement's keys are replaced by the new one's hash.
  bool ReplaceKey(std::int64_t entitlement_id, const std::string& key_hash, std::string& error);
  // Releases the seat of one of the entitlement's activations; false when it holds none.
  bool Release(std::int64_t entitlement_id, std::int64_t activation_id, const std::string& by,
               std::string& error);

  // Looks the key's hash up; for a current key, runs the work in one transaction with its
  // entitlement locked, and commits what it did when it returns true. error: the store's reason.
  // before_lock, when given, runs first in the same transaction, before the entitlement is locked
  // (rows of other tables that need no lock: the lock is held the shorter); its transaction sees
  // no entitlement. The works of one entitlement that come at the same time share a transaction,
  // each in a savepoint of its own: one that returns false undoes only its own statements.
  using SeatWork = std::function<bool(SeatTransaction& seats)>;
  KeyState WithSeats(const std::string& key_hash, const SeatWork& work, std::string& error,
                     const SeatWork& before_lock = {});
  // The same with reads alone, outside any transaction, locking nothing (what they decide is
  // decided again in WithSeats before anything is written); the work returns false when the store
  // failed.
  KeyState ReadSeats(const std::string& key_hash, const SeatWork& work, std::string& error);

 private:
  bool FindByKey(SqlSession& session, const std::string& key_hash, bool locked, KeyState& state,
                 std::vector<Entitlement>& found);
  struct SeatWrite;
  void WriteSeats(const std::vector<QueuedWrite*>& batch);
  bool WriteSeat(SqlSession& session, SeatWrite& write);
  // One change into the entitlement's history, from this store's client address.
  bool Record(SqlSession& session, std::int64_t entitlement_id, const char* kind);
  bool RecordChanges(SqlSession& session, std::vector<EntitlementEvent> changes);

  StoreDialect& dialect_;
  std::string client_address_;
  WriteQueue& row_writes_;
};

}  // namespace machinedata::store
