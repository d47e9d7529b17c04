// The store in a SQLite file on one machine: one connection behind a lock, the schema's version in
// the file's user_version, a write lock taken at a transaction's start, and WAL with a full sync.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "store/sqlite_statement.h"

namespace machinedata::store {
namespace {

// Before version 3 a store made by SQLite kept the hardware address as text: SQLite changes a
// column's type only by making the table again.
constexpr char kHardwareAddressAsBytes[] =
    "CREATE TABLE receipt_line_bytes ("
    "  receipt_id INTEGER NOT NULL REFERENCES receipt(id),"
    "  reading INTEGER NOT NULL,"
    "  line BLOB NOT NULL,"
    "  hardware_address BLOB NOT NULL,"
    "  PRIMARY KEY (receipt_id, reading));"
    "INSERT INTO receipt_line_bytes (receipt_id, reading, line, hardware_address) "
    "  SELECT receipt_id, reading, line, CAST(hardware_address AS BLOB) FROM receipt_line;"
    "DROP TABLE receipt_line;"
    "ALTER TABLE receipt_line_bytes RENAME TO receipt_line;"
    "CREATE INDEX receipt_line_by_hardware_address ON receipt_line(hardware_address, receipt_id);";

std::string NumberedPlaceholder(int number) { return "?" + std::to_string(number); }

// "?1" may stand twice; INSERT and UPDATE have RETURNING (since SQLite 3.35).
constexpr SqlFeatures kSqliteFeatures = {NumberedPlaceholder, true, true, nullptr, nullptr};

class SqliteDialect : public StoreDialect {
 public:
  SqliteDialect(SqliteDatabase database, const SqlFeatures& features)
      : features_(features), session_(std::move(database), features_) {}

  bool WithSession(const Work& work, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return work(session_, error);
  }
  ColumnTypes Types() const override {
    return {"INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER", "BLOB"};
  }
  const SqlFeatures& Features() const override { return features_; }
  std::string OwnMigration(int version) const override {
    return version == 3 ? kHardwareAddressAsBytes : "";
  }
  const char* BeginWriteStatement() const override { return "BEGIN IMMEDIATE"; }
  // A deferred transaction reads one snapshot of a WAL store from its first read on.
  const char* BeginSnapshot() const override { return "BEGIN"; }
  bool BeginSchemaChange(SqlSession& session) override { return session.Run(BeginWrite()); }
  bool ReadSchemaVersion(SqlSession& session, std::int64_t& version) override {
    SqlRows rows;
    if (!session.Run("PRAGMA user_version", {}, &rows) || rows.size() != 1) return false;
    version = rows.Integer(0, 0);
    return true;
  }
  bool WriteSchemaVersion(SqlSession& session, int version) override {
    return session.Run("PRAGMA user_version = " + std::to_string(version));
  }
  const char* TablesQuery() const override {
    return "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
           "ESCAPE '!'";
  }
  const char* ForUpdate() const override { return ""; }
  const char* LockForImport() const override { return ""; }
  std::string AfterImport(const std::string&) const override { return {}; }
  bool CanGoAway() const override { return false; }
  std::string Durability(SqlSession& session) override {
    SqlRows journal;
    SqlRows synchronous;
    if (!session.Run("PRAGMA journal_mode", {}, &journal) ||
        !session.Run("PRAGMA synchronous", {}, &synchronous) || journal.size() != 1 ||
        synchronous.size() != 1) {
      return {};
    }
    return "journal_mode=" + journal.Bytes(0, 0) + " synchronous=" + synchronous.Bytes(0, 0);
  }

 private:
  const SqlFeatures features_;
  std::mutex mutex_;  // the connection
  SqliteSession session_;
};

}  // namespace

const SqlFeatures& SqliteFeatures() { return kSqliteFeatures; }

std::unique_ptr<StoreDialect> OpenSqliteDialect(const std::string& path, std::string& error,
                                                const SqlFeatures& features) {
  // A new store is readable by its owner only; SQLite gives its journal files the same mode.
  if (const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      created >= 0) {
    close(created);
  }
  sqlite3* opened = nullptr;
  const int result =
      sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteDatabase database(opened);
  if (result != SQLITE_OK) {
    error = "cannot open the store " + path + ": " +
            (opened != nullptr ? sqlite3_errmsg(opened) : "out of memory");
    return nullptr;
  }
  sqlite3_busy_timeout(opened, 5000);
  auto dialect = std::make_unique<SqliteDialect>(std::move(database), features);
  // WAL and a full sync: a receipt acknowledged to a client survives a crash of the server or of
  // the machine.
  std::string why;
  if (!dialect->WithSession(
          [](SqlSession& session, std::string& failure) {
            if (session.RunScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;")) {
              return true;
            }
            failure = session.Error();
            return false;
          },
          why)) {
    error = "cannot use the store " + path + ": " + why;
    return nullptr;
  }
  return dialect;
}

}  // namespace machinedata::store
