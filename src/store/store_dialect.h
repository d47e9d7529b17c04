// What SQLite and PostgreSQL truly differ in, behind two small interfaces: a session runs the
// shared SQL on one connection; a dialect holds the connections, the column types, the schema's
// version and lock, and the few statements that are its own. Everything else is written once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/sql_values.h"

namespace machinedata::store {

// One connection to the database, used by one thread at a time.
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  // Runs one statement, its parameters written $1, $2, ...; its rows go to rows when given.
  virtual bool Run(const std::string& sql, const SqlParameters& parameters = {},
                   SqlRows* rows = nullptr) = 0;
  // Runs statements separated by semicolons, without parameters (the schema's steps).
  virtual bool RunScript(const std::string& sql) = 0;
  // Why the last statement that failed did.
  virtual std::string Error() const = 0;
  // Whether the connection to the database was lost (a statement may have been cut off).
  virtual bool Lost() const = 0;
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

  virtual ColumnTypes Types() const = 0;
  // The statements of its own that bring the schema to this version, after the shared ones; empty
  // when it has none.
  virtual std::string OwnMigration(int version) const = 0;
  // Begins a transaction that will write.
  virtual const char* BeginWrite() const = 0;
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
};

// The dialects (sqlite_dialect.cpp, postgres_dialect.cpp): null with the reason when the store
// cannot be reached.
std::unique_ptr<StoreDialect> OpenSqliteDialect(const std::string& path, std::string& error);
// deadline: how long each statement and connection attempt may take.
std::unique_ptr<StoreDialect> OpenPostgresDialect(const std::string& address, int connections,
                                                  std::chrono::milliseconds deadline,
                                                  std::string& error);

}  // namespace machinedata::store
