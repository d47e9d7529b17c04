// What SQLite and PostgreSQL truly differ in, behind two small interfaces: a session runs the
// shared SQL on one connection, written in its dialect's own placeholders; a dialect holds the
// connections, the column types, the features its SQL has or lacks, the schema's version and lock,
// and the few statements that are its own. Everything else is written once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/sql_values.h"

namespace machinedata::store {

// What a dialect's SQL has that the shared statements could use, and how it writes a parameter.
// The shared statements mark their parameters $1, $2, ... (outside quoted literals); a session
// writes each mark as its dialect's placeholder before the database sees it.
struct SqlFeatures {
  // The dialect's placeholder of parameter number (from 1): "$1", "?1", or "?" alone.
  std::string (*placeholder)(int number);
  // One parameter may stand in several places of a statement and be given once ("?1 ... ?1").
  // Without: each place becomes a placeholder of its own, numbered in order, given its own copy.
  bool reuses_placeholders;
  // INSERT and UPDATE can answer with the rows they wrote ("... RETURNING id"). Without: the two
  // queries below ask the connection after the statement instead.
  bool returning;
  // The id the database gave the row this connection inserted last; how many rows this
  // connection's last statement changed. Null where the dialect has returning.
  const char* last_inserted_id;
  const char* changed_rows;
};

// One connection to the database, used by one thread at a time.
class SqlSession {
 public:
  explicit SqlSession(const SqlFeatures& features) : features_(features) {}
  virtual ~SqlSession() = default;
  // Runs one shared statement, its parameters marked $1, $2, ...; its rows go to rows when given.
  bool Run(const std::string& sql, const SqlParameters& parameters = {}, SqlRows* rows = nullptr);
  // Runs an INSERT of one row; id gets the number the database gave it.
  bool Insert(const std::string& sql, const SqlParameters& parameters, std::int64_t& id);
  // Runs an UPDATE of a table numbered by id; changed gets how many rows it changed.
  bool Update(const std::string& sql, const SqlParameters& parameters, std::int64_t& changed);
  // Runs statements separated by semicolons, without parameters (the schema's steps).
  virtual bool RunScript(const std::string& sql) = 0;
  // Why the last statement that failed did.
  virtual std::string Error() const = 0;
  // Whether the connection to the database was lost (a statement may have been cut off).
  virtual bool Lost() const = 0;

 protected:
  // Runs one statement as the dialect writes it, its parameters in the order of its placeholders.
  virtual bool RunNative(const std::string& sql, const SqlParameters& parameters,
                         SqlRows* rows) = 0;

 private:
  // One integer a query of the dialect's own answers.
  bool AskInteger(const char* query, std::int64_t& value);

  const SqlFeatures& features_;
};

// The shared statement in the dialect's placeholders, and its parameters in their order: the
// same ones where the dialect reuses placeholders, else a copy for each place.
void WriteInDialect(const SqlFeatures& features, const std::string& sql,
                    const SqlParameters& parameters, std::string& native, SqlParameters& given);

// The deleter of a database library's handle: its function that frees it, called when its owner
// goes (std::unique_ptr<sqlite3, FreedBy<sqlite3_close>>).
template <auto free>
struct FreedBy {
  template <typename Handle>
  void operator()(Handle* handle) const {
    free(handle);
  }
};

// The column types the schema's statements name {id}, {integer} and {bytes}.
struct ColumnTypes {
  const char* id;       // a key numbered by the database
  const char* integer;  // 64 bits
  const char* bytes;    // kept exactly, whatever the encoding
};

class StoreDialect {
 public:
  using Work = std::function<bool(SqlSession& session, std::string& error)>;

  virtual ~StoreDialect() = default;

  // Runs the work on a connection; true when it succeeded. A connection that was lost on the way
  // is made again and the work run once more.
  virtual bool WithSession(const Work& work, std::string& error) = 0;
  // Runs work that only reads. A store whose writes hold its one writing connection reads on
  // connections of their own, so that reads neither wait for writes nor hold them up.
  virtual bool WithReadSession(const Work& work, std::string& error) {
    return WithSession(work, error);
  }

  virtual ColumnTypes Types() const = 0;
  // What its SQL has or lacks; its sessions write the shared statements by it.
  virtual const SqlFeatures& Features() const = 0;
  // The statements of its own that bring the schema to this version, after the shared ones; empty
  // when it has none.
  virtual std::string OwnMigration(int version) const = 0;
  // Begins a transaction that will write; each one is counted.
  const char* BeginWrite() const {
    writes_begun_.fetch_add(1, std::memory_order_relaxed);
    return BeginWriteStatement();
  }
  // The write transactions begun through this dialect so far.
  std::int64_t WritesBegun() const { return writes_begun_.load(std::memory_order_relaxed); }
  // Begins a transaction whose reads all see the store as it was at one moment.
  virtual const char* BeginSnapshot() const = 0;
  // Begins the transaction that reads, and may change, the schema's version; stores opened at the
  // same time take turns at it.
  virtual bool BeginSchemaChange(SqlSession& session) = 0;
  // 0 for a store with no schema yet.
  virtual bool ReadSchemaVersion(SqlSession& session, std::int64_t& version) = 0;
  virtual bool WriteSchemaVersion(SqlSession& session, int version) = 0;
  // A query whose rows name the store's tables, the database's own and the dialect's schema
  // version's left out.
  virtual const char* TablesQuery() const = 0;
  // What ends a query whose rows a write transaction locks until it ends: " FOR UPDATE", or empty
  // where a write transaction locks the whole store from its start.
  virtual const char* ForUpdate() const = 0;
  // Run in an import's transaction before it counts what the store holds, and after it copied the
  // rows of a table numbered by id; empty for none.
  virtual const char* LockForImport() const = 0;
  virtual std::string AfterImport(const std::string& table) const = 0;
  // How the database keeps what it commits.
  virtual std::string Durability(SqlSession& session) = 0;
  // Whether the database can go away while the store is open: a server can, a file on this
  // machine cannot.
  virtual bool CanGoAway() const = 0;
  // After the schema was found ready, the settings that change the store itself (SQLite's WAL):
  // a store that is not ours is refused before any of them; false with the reason.
  virtual bool Settle(std::string& error) = 0;
  // What the store knows without asking the database, cheaply: whether its file is still the one
  // at its path (a server's database: always), and whether its last write failed on the disk; the
  // reason when not, or when it did.
  virtual bool StillThere(std::string& reason) = 0;
  virtual bool LastWriteFailed(std::string& reason) = 0;

 protected:
  virtual const char* BeginWriteStatement() const = 0;

 private:
  mutable std::atomic<std::int64_t> writes_begun_{0};
};

// The dialects (sqlite_dialect.cpp, postgres_dialect.cpp): null with the reason when the store
// cannot be reached. SQLite's features may be fewer than its own, so that a test can run the shared
// statements as a dialect without placeholder reuse or RETURNING gets them.
const SqlFeatures& SqliteFeatures();
// readers: the connections it reads on beside the one it writes on.
std::unique_ptr<StoreDialect> OpenSqliteDialect(const std::string& path, std::string& error,
                                                const SqlFeatures& features = SqliteFeatures(),
                                                int readers = 4);
// deadline: how long each statement and connection attempt may take.
std::unique_ptr<StoreDialect> OpenPostgresDialect(const std::string& address, int connections,
                                                  std::chrono::milliseconds deadline,
                                                  std::string& error);

}  // namespace machinedata::store
