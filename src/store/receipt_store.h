// The received texts: one store, kept in a SQLite file on one machine or in a PostgreSQL database
// that several servers share, with the same schema and the same statements on both.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/write_queue.h"

namespace machinedata::store {

class SqlParameters;
class StoreDialect;
struct PendingAdd;
struct EntitlementTableRows;

class ReceiptStore {
 public:
  static constexpr int kDefaultConnections = 4;
  // How long a statement or a connection attempt to a database may take before the store takes
  // the database to be away.
  static constexpr std::chrono::milliseconds kDefaultDeadline{5000};

  // Opens the store at the location: a PostgreSQL connection URI (postgresql:// or postgres://,
  // in any letter case), whose password may come only from PGPASSFILE or the environment, or else
  // a SQLite file (created mode 0600). Creates the schema when it is missing, or brings an older
  // one up to date; null with the reason, which shows no password, when the store cannot be opened
  // or written, was written by a newer schema, or lacks the tables and columns this program uses.
  // connections: how many connections a database store keeps at most; deadline: how long each of
  // its statements and connection attempts may take.
  static std::unique_ptr<ReceiptStore> Open(const std::string& location, std::string& error,
                                            int connections = kDefaultConnections,
                                            std::chrono::milliseconds deadline = kDefaultDeadline);
  // The store on a dialect already open (a test's, with features taken away), its schema made or
  // brought up to date as Open does.
  static std::unique_ptr<ReceiptStore> OnDialect(std::unique_ptr<StoreDialect> dialect,
                                                 std::string& error);

  ~ReceiptStore();
  ReceiptStore(const ReceiptStore&) = delete;
  ReceiptStore& operator=(const ReceiptStore&) = delete;

  // Stores the receipt, setting its id and time; true only once its rows are committed. Receipts
  // added at the same time from several threads are committed together, in one transaction.
  bool Add(Receipt& receipt, std::string& error);

  // The reads below give nothing and set error when the store could not be read; error is empty
  // when they could, whether they found anything or not.
  std::optional<Receipt> Find(std::int64_t id, std::string& error);

  // The receipt whose private link has this SHA-256. The same statements run whether there is one
  // or not, so that the time of the answer does not tell.
  std::optional<Receipt> FindByPrivateLink(const std::string& link_hash, std::string& error);

  // Stores a licence issued for a receipt that is in the store; true once it is committed.
  bool AddLicence(const IssuedLicence& licence, std::string& error);

  // Receipts newest first, skipping offset of them; total gets how many match the filter.
  std::vector<Receipt> List(const ReceiptFilter& filter, int offset, int limit, std::int64_t& total,
                            std::string& error);

  // The newest receipt before this one with the same reference, or without a reference one that
  // shares a hardware address with it.
  std::optional<Receipt> Previous(const Receipt& receipt, PreviousBasis& basis, std::string& error);

  // Whether the store can answer now: the database answers, or the SQLite file is still the one at
  // the store's path; the reason when it cannot.
  bool Available(std::string& reason);
  // The write transactions this store has begun since it was opened.
  std::int64_t WritesBegun() const;
  // Whether the store can take receipts now: it is available and, on SQLite, its last write did not
  // fail (nothing is written to find out); the reason when it cannot.
  bool Healthy(std::string& reason);

  // Every receipt, newest first, with its readings and licences, and the entitlements' rows, all
  // as they were at one moment: what a copy of the store carries.
  bool Export(std::vector<Receipt>& receipts, EntitlementTableRows& entitlements,
              std::string& error);

  // Puts receipts in an empty store as they are, ids, times, private links and licences included,
  // and the entitlements' rows when given, in one transaction; refuses a store that holds any
  // receipt or entitlement.
  bool Import(const std::vector<Receipt>& receipts, const EntitlementTableRows* entitlements,
              std::string& error);
  bool Import(const std::vector<Receipt>& receipts, std::string& error) {
    return Import(receipts, nullptr, error);
  }

  // How the store keeps what it commits, e.g. "journal_mode=wal synchronous=2" for SQLite (2: FULL,
  // a sync at every commit).
  std::string Durability();

  // The schema version this program writes.
  static constexpr int kSchemaVersion = kCurrentSchemaVersion;

  // The database the store is kept in, which the stores kept beside the receipts' (the
  // entitlements') share.
  StoreDialect& dialect() { return *dialect_; }
  // The writes that its stores queue to run together (the seats taken, renewed and given back).
  WriteQueue& row_writes() { return row_writes_; }

 private:
  explicit ReceiptStore(std::unique_ptr<StoreDialect> dialect);

  // The id the query finds with its parameters, $1 a reference or hardware address and $2 the id of
  // the receipt it comes before; 0 when there is none.
  std::int64_t PreviousWith(const char* sql, const SqlParameters& parameters, std::string& error);

  std::unique_ptr<StoreDialect> dialect_;
  // Receipts waiting for the next commit; one waiting thread at a time commits all of them.
  std::mutex pending_mutex_;
  std::condition_variable pending_changed_;
  std::vector<PendingAdd*> pending_;
  bool committing_ = false;
  WriteQueue row_writes_;
};

}  // namespace machinedata::store
