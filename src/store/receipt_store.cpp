// The store, written once for both databases: the choice between them, receipts that arrive
// together committed together, the lookups and lists, the import, and the previous receipt of a
// customer.
#include "store/receipt_store.h"

#include <algorithm>

#include "store/batch_commit.h"
#include "store/entitlement_rows.h"
#include "store/receipt_rows.h"
#include "store/schema.h"
#include "store/store_dialect.h"
#include "store/store_location.h"

namespace machinedata::store {
namespace {

// The receipts a filter selects; $1 the reference, $2 the hardware address, $3 the receipt they
// are older than.
constexpr char kFilter[] =
    "WHERE ($1 = '' OR reference = $1) AND (length($2) = 0 OR EXISTS (SELECT 1 FROM receipt_line "
    "WHERE receipt_line.receipt_id = receipt.id AND receipt_line.hardware_address = $2)) "
    "AND (id < $3 OR $3 = 0) ";

// Runs inside the transaction that Import opened and stops at the first row that fails. It undoes
// nothing itself: the caller rolls back, so earlier receipts of the same import go too.
bool CopyReceipts(SqlSession& session, const std::vector<Receipt>& receipts, std::string& error) {
  for (const Receipt& receipt : receipts) {
    // InsertReceipt takes a receipt it may change, and the caller's are const, so it works on a
    // copy.
    Receipt copy = receipt;
    // The receipt keeps its number, so one whose id is not above 0 is refused before anything is
    // inserted.
    bool copied = copy.id > 0 && InsertReceipt(session, copy, true);
    for (const IssuedLicence& licence : receipt.licences) {
      // Once one insert has failed, the rest are skipped, so the session's error is still that of
      // the failing statement. A licence with id 0 has no number to keep and gets a new one.
      copied = copied && InsertLicence(session, licence, nullptr, licence.id > 0);
    }
    if (!copied) {
      error = "cannot copy receipt " + std::to_string(receipt.id) + ": " + session.Error();
      return false;
    }
  }
  return true;
}

// The store's dialect with its schema ready; null with the reason when the store cannot be used.
std::unique_ptr<StoreDialect> OpenedDialect(const std::string& location, int connections,
                                            std::chrono::milliseconds deadline,
                                            std::string& error) {
  if (IsKeywordConnectionString(location)) {
    error =
        "the store is a file name or a postgresql:// address; a \"key=value\" connection string "
        "is not taken";
    return nullptr;
  }
  const bool database = IsDatabaseAddress(location);
  std::unique_ptr<StoreDialect> dialect =
      database ? OpenPostgresDialect(LibpqAddress(location), connections, deadline, error)
               : OpenSqliteDialect(location, error, SqliteFeatures(), connections);
  if (dialect == nullptr) return nullptr;
  std::string why;
  // The schema comes first, then Settle; a failure of either leaves its reason in why, and
  // returning null closes the dialect that was just opened.
  if (!PrepareSchema(*dialect, why) || !dialect->Settle(why)) {
    // The database's address names its user and host: the reason says which database it is.
    error = "cannot open the store " + (database ? std::string("database") : location) + ": " + why;
    return nullptr;
  }
  return dialect;
}

}  // namespace

ReceiptStore::ReceiptStore(std::unique_ptr<StoreDialect> dialect) : dialect_(std::move(dialect)) {}
// Defined here because the header only declares StoreDialect, and the unique_ptr needs the whole
// type to delete it.
ReceiptStore::~ReceiptStore() = default;

std::unique_ptr<ReceiptStore> ReceiptStore::Open(const std::string& location, std::string& error,
                                                 int connections,
                                                 std::chrono::milliseconds deadline) {
  std::unique_ptr<StoreDialect> dialect = OpenedDialect(location, connections, deadline, error);
  if (dialect == nullptr) {
    // The reason may quote the location it was given, so every failure of OpenedDialect passes
    // through here before a caller sees it.
    error = WithPasswordsHidden(error);
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<ReceiptStore>(new ReceiptStore(std::move(dialect)));
}

std::unique_ptr<ReceiptStore> ReceiptStore::OnDialect(std::unique_ptr<StoreDialect> dialect,
                                                      std::string& error) {
  if (dialect == nullptr || !PrepareSchema(*dialect, error) || !dialect->Settle(error)) {
    return nullptr;
  }
  return std::unique_ptr<ReceiptStore>(new ReceiptStore(std::move(dialect)));
}

// The first thread to find no commit running commits for everyone queued. Say A is committing when
// B and C arrive: both queue and wait, then whichever wakes first takes both receipts in one
// batch, and the other wakes to find its own done.
bool ReceiptStore::Add(Receipt& receipt, std::string& error) {
  receipt.received_at = UtcNow();
  // It lives on this thread's stack while pending_ and a batch point to it, so the function must
  // not return before done is set.
  PendingAdd mine;
  mine.receipt = &receipt;
  std::unique_lock<std::mutex> lock(pending_mutex_);
  pending_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      // Waking proves nothing by itself: the loop looks at done and committing_ again each time.
      pending_changed_.wait(lock);
      continue;
    }
    committing_ = true;
    std::vector<PendingAdd*> batch;
    // Takes the whole queue, this thread's own entry included, and leaves it empty for receipts
    // that arrive during the commit.
    batch.swap(pending_);
    // The commit runs without the mutex so that other threads can queue meanwhile; committing_
    // keeps them from starting a second batch.
    lock.unlock();
    CommitBatch(*dialect_, batch);
    lock.lock();
    // The mutex is held again here: once an entry is done its thread may return and the entry is
    // gone, so nothing may touch it after the lock is released.
    for (PendingAdd* add : batch) {
      add->done = true;
      // An id given during a failed attempt belongs to no stored row, so the caller must not keep
      // it.
      if (!add->stored) add->receipt->id = 0;
    }
    committing_ = false;
    // Wakes all, because besides the owners of this batch there may be later arrivals, one of
    // which has to commit the next.
    pending_changed_.notify_all();
  }
  error = mine.error;
  return mine.stored;
}

std::optional<Receipt> ReceiptStore::Find(std::int64_t id, std::string& error) {
  std::vector<Receipt> found;
  const bool read = ReadStatements(
      *dialect_,
      [&](SqlSession& session) {
        found.clear();
        return SelectReceipts(session, "WHERE id = $1", SqlParameters().Integer(id), found);
      },
      error);
  // With error empty, nothing returned means that no receipt has this id; with error set, the read
  // itself failed.
  if (!read || found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

std::optional<Receipt> ReceiptStore::FindByPrivateLink(const std::string& link_hash,
                                                       std::string& error) {
  std::optional<Receipt> found;
  ReadStatements(
      *dialect_,
      [&](SqlSession& session) {
        std::vector<Receipt> receipts;
        if (!SelectReceiptRows(session, "WHERE private_link_hash = $1",
                               SqlParameters().Bytes(link_hash), receipts)) {
          return false;
        }
        // Without a receipt, its lines and licences are looked for under an id no receipt has.
        const bool there = receipts.size() == 1;
        if (!there) receipts = {Receipt{}};
        if (!LoadReadingsAndLicences(session, receipts)) return false;
        // Set only after every statement has succeeded, so a failed read returns nothing; the
        // placeholder receipt is never handed out.
        if (there) found = std::move(receipts.front());
        return true;
      },
      error);
  return found;
}

bool ReceiptStore::AddLicence(const IssuedLicence& licence, std::string& error) {
  // Starts true so that a session that cannot be had, or a failed query, keeps its own reason and
  // is not reported as a missing receipt.
  bool there = true;
  const bool added = dialect_->WithSession(
      [&](SqlSession& session, std::string& why) {
        SqlRows found;
        if (!session.Run("SELECT id FROM receipt WHERE id = $1",
                         SqlParameters().Integer(licence.receipt_id), &found)) {
          why = session.Error();
          return false;
        }
        there = found.size() == 1;
        if (!there) return false;
        if (InsertLicence(session, licence)) return true;
        why = session.Error();
        return false;
      },
      error);
  if (!there) error = "no such receipt";
  return added;
}

std::vector<Receipt> ReceiptStore::List(const ReceiptFilter& filter, int offset, int limit,
                                        std::int64_t& total, std::string& error) {
  std::vector<Receipt> receipts;
  total = 0;
  const bool read = ReadStatements(
      *dialect_,
      [&](SqlSession& session) {
        receipts.clear();
        SqlParameters parameters = SqlParameters()
                                       .Text(filter.reference)
                                       .Bytes(filter.hardware_address)
                                       .Integer(filter.before_id);
        // The count and the page use the same filter text and the same first three parameters, so
        // total matches what is being paged through.
        if (!SelectInteger(session, std::string("SELECT count(*) FROM receipt ") + kFilter,
                           parameters, total)) {
          return false;
        }
        // Added only after the count, whose statement has no $4 or $5. A limit of 20 with an
        // offset of 40 gives the 41st to the 60th newest.
        parameters.Integer(limit).Integer(offset);
        return SelectReceipts(session, std::string(kFilter) + "ORDER BY id DESC LIMIT $4 OFFSET $5",
                              parameters, receipts);
      },
      error);
  // The count may have succeeded before the page failed, so both results are reset.
  if (!read) {
    receipts.clear();
    total = 0;
  }
  return receipts;
}

// max() over no rows is NULL, which SelectInteger turns into 0. A failed read gives 0 as well, so
// callers must look at error to tell the two apart.
std::int64_t ReceiptStore::PreviousWith(const char* sql, const SqlParameters& parameters,
                                        std::string& error) {
  std::int64_t previous = 0;
  ReadStatements(
      *dialect_,
      [&](SqlSession& session) { return SelectInteger(session, sql, parameters, previous); },
      error);
  return previous;
}

std::optional<Receipt> ReceiptStore::Previous(const Receipt& receipt, PreviousBasis& basis,
                                              std::string& error) {
  // A receipt with neither a reference nor an address runs no query, so nothing else would clear
  // an old error.
  error.clear();
  std::int64_t previous_id = 0;
  if (!receipt.reference.empty()) {
    basis = PreviousBasis::kReference;
    previous_id = PreviousWith("SELECT max(id) FROM receipt WHERE reference = $1 AND id < $2",
                               SqlParameters().Text(receipt.reference).Integer(receipt.id), error);
  } else {
    basis = PreviousBasis::kHardwareAddress;
    for (const Reading& reading : receipt.readings) {
      const std::string address = HardwareAddressOf(reading);
      if (address.empty()) continue;
      // Keeps the newest over all readings: if one address was last seen in receipt 12 and another
      // in receipt 30, the result is 30.
      previous_id = std::max(
          previous_id, PreviousWith("SELECT max(receipt_id) FROM receipt_line "
                                    "WHERE hardware_address = $1 AND receipt_id < $2",
                                    SqlParameters().Bytes(address).Integer(receipt.id), error));
      // Must be checked inside the loop, since the next query clears error and would hide this
      // failure.
      if (!error.empty()) return std::nullopt;
    }
  }
  if (previous_id == 0 || !error.empty()) return std::nullopt;
  return Find(previous_id, error);
}

bool ReceiptStore::Healthy(std::string& reason) {
  // The last write is asked about only when the store is available, so the first fault found is
  // the one reported.
  return Available(reason) && !dialect_->LastWriteFailed(reason);
}

bool ReceiptStore::Available(std::string& reason) {
  // Asking a file would only queue the question behind the writes: its fault is known without.
  if (!dialect_->CanGoAway()) return dialect_->StillThere(reason);
  return dialect_->WithSession(
      [](SqlSession& session, std::string& error) {
        if (session.Run("SELECT 1")) return true;
        error = "the database does not answer: " + session.Error();
        return false;
      },
      reason);
}

std::string ReceiptStore::Durability() {
  std::string durability;
  std::string error;
  // The reason is dropped: an empty result is all the caller learns of a failure.
  dialect_->WithSession(
      [&](SqlSession& session, std::string& why) {
        durability = dialect_->Durability(session);
        why = session.Error();
        return !durability.empty();
      },
      error);
  return durability;
}

// One snapshot covers both reads; otherwise a write between them could give entitlements that
// refer to receipts not in the list. After a failure the outputs may hold part of the data, so use
// them only on true.
bool ReceiptStore::Export(std::vector<Receipt>& receipts, EntitlementTableRows& entitlements,
                          std::string& error) {
  return dialect_->WithSession(
      [&](SqlSession& session, std::string& why) {
        receipts.clear();
        entitlements = {};
        if (!session.Run(dialect_->BeginSnapshot()) ||
            !SelectReceipts(session, "ORDER BY id DESC", {}, receipts) ||
            !ReadEntitlementTables(session, entitlements) || !session.Run("COMMIT")) {
          return RollBack(session, why, session.Error());
        }
        return true;
      },
      error);
}

std::int64_t ReceiptStore::WritesBegun() const { return dialect_->WritesBegun(); }

bool ReceiptStore::Import(const std::vector<Receipt>& receipts,
                          const EntitlementTableRows* entitlements, std::string& error) {
  return dialect_->WithSession(
      [&](SqlSession& session, std::string& why) {
        const std::string lock = dialect_->LockForImport();
        std::int64_t held = 0;
        // The lock, where the dialect has one, is taken before counting, so that no other writer
        // can fill the store between the check and the copy.
        if (!session.Run(dialect_->BeginWrite()) || (!lock.empty() && !session.Run(lock)) ||
            !SelectInteger(session,
                           "SELECT (SELECT count(*) FROM receipt) + "
                           "(SELECT count(*) FROM entitlement)",
                           {}, held)) {
          return RollBack(session, why, session.Error());
        }
        // The count adds both tables, so a single entitlement without any receipt is enough to
        // refuse.
        if (held != 0) return RollBack(session, why, "the store is not empty");
        if (!CopyReceipts(session, receipts, why)) return RollBack(session, why, why);
        if (entitlements != nullptr && !WriteEntitlementTables(session, *entitlements, why)) {
          return RollBack(session, why, why);
        }
        // Rows inserted with their own ids do not advance a PostgreSQL sequence, so later inserts
        // could be given numbers already taken. An empty statement means the dialect needs nothing
        // for that table.
        for (const char* table :
             {"receipt", "licence", "entitlement", "activation", "entitlement_history"}) {
          const std::string renumber = dialect_->AfterImport(table);
          if (!renumber.empty() && !session.Run(renumber)) {
            return RollBack(session, why, session.Error());
          }
        }
        if (!session.Run("COMMIT")) return RollBack(session, why, session.Error());
        return true;
      },
      error);
}

}  // namespace machinedata::store
