// The store in a SQLite file on one machine: one writing connection behind a lock and a few that
// only read, the schema's version in the file's user_version, a write lock taken at a
// transaction's start, and WAL with a full sync.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "store/sqlite_statement.h"
#include "store/store_file.h"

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

// Connections that only read, opened when a read finds none free, at most `most`; a read waits
// for one when that many are busy. In WAL a reader sees every commit made before its transaction
// began, and neither waits for the writer nor holds it up.
class SqliteReaders {
 public:
  SqliteReaders(std::string path, const SqlFeatures& features, int most)
      : path_(std::move(path)), features_(features), most_(most) {}

  // fault: why the reader found the file damaged or could not read it, when it did.
  bool WithReader(const StoreDialect::Work& work, std::string& error, std::string& fault) {
    std::unique_ptr<SqliteSession> reader = Take(error);
    if (!reader) return false;
    // One transaction: the reads see one moment of the store, and begin it once, not at each.
    bool done = reader->Run("BEGIN");
    if (!done) error = reader->Error();
    done = done && work(*reader, error);
    reader->Run(done ? "COMMIT" : "ROLLBACK");
    fault = reader->Fault();
    {
      // A reader that met a fault is closed, so that the fault is told once, not at every read.
      std::lock_guard<std::mutex> lock(mutex_);
      if (fault.empty()) {
        idle_.push_back(std::move(reader));
      } else {
        --opened_;
      }
    }
    free_.notify_one();
    return done;
  }

 private:
  std::unique_ptr<SqliteSession> Take(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [this] { return !idle_.empty() || opened_ < most_; });
    if (!idle_.empty()) {
      std::unique_ptr<SqliteSession> reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
    ++opened_;
    lock.unlock();
    std::unique_ptr<SqliteSession> reader = Open(error);
    if (!reader) {
      lock.lock();
      --opened_;
      lock.unlock();
      free_.notify_one();
    }
    return reader;
  }

  // The file the writer opened, never made anew here; query_only refuses a write on it.
  std::unique_ptr<SqliteSession> Open(std::string& error) const {
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(path_.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDatabase database(opened);
    if (result != SQLITE_OK ||
        sqlite3_exec(opened, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = "cannot open the store " + path_ + " for reading: " + SqliteReason(opened);
      return nullptr;
    }
    sqlite3_busy_timeout(opened, 5000);
    return std::make_unique<SqliteSession>(std::move(database), features_);
  }

  const std::string path_;
  const SqlFeatures& features_;
  const int most_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<SqliteSession>> idle_;
  int opened_ = 0;
};

class SqliteDialect : public StoreDialect {
 public:
  SqliteDialect(SqliteDatabase database, const SqlFeatures& features, StoreFile file,
                const std::string& path, int readers)
      : features_(features),
        session_(std::move(database), features_),
        file_(std::move(file)),
        readers_(path, features_, readers) {}

  // A write is done only once it is in the file at the store's path: the file is asked before the
  // work and again after it.
  bool WithSession(const Work& work, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.StillThere(error)) return false;
    const bool done = work(session_, error);
    {
      std::lock_guard<std::mutex> fault_lock(fault_mutex_);
      fault_ = session_.Fault();
    }
    return file_.StillThere(error) && done;
  }
  // A fault a reader met is the store's until a write succeeds, as the writer's own are.
  bool WithReadSession(const Work& work, std::string& error) override {
    if (!file_.StillThere(error)) return false;
    std::string fault;
    const bool done = readers_.WithReader(work, error, fault);
    if (!fault.empty()) {
      std::lock_guard<std::mutex> fault_lock(fault_mutex_);
      fault_ = fault;
    }
    return file_.StillThere(error) && done;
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
  // WAL and a full sync: a receipt acknowledged to a client survives a crash of the server or of
  // the machine.
  bool Settle(std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_.RunScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;")) {
      error = session_.Error();
      return false;
    }
    file_.NoteLog();
    return true;
  }
  bool StillThere(std::string& reason) override { return file_.StillThere(reason); }
  bool LastWriteFailed(std::string& reason) override {
    std::lock_guard<std::mutex> lock(fault_mutex_);
    if (fault_.empty()) return false;
    reason = "its last write failed: " + fault_;
    return true;
  }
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
  StoreFile file_;          // its log noted once, at Settle
  std::mutex fault_mutex_;  // the fault, which the health check reads without the connection
  std::string fault_;
  SqliteReaders readers_;
};

}  // namespace

const SqlFeatures& SqliteFeatures() { return kSqliteFeatures; }

std::unique_ptr<StoreDialect> OpenSqliteDialect(const std::string& path, std::string& error,
                                                const SqlFeatures& features, int readers) {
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
    error = "cannot open the store " + path + ": " + SqliteReason(opened);
    return nullptr;
  }
  // SQLite opens a file it cannot write for reading only, and would tell only at the first write.
  if (sqlite3_db_readonly(opened, "main") == 1) {
    error = "cannot open the store " + path +
            ": it cannot be written: the file or its file system is read-only";
    return nullptr;
  }
  StoreFile file;
  if (!file.Note(path, error)) return nullptr;
  sqlite3_busy_timeout(opened, 5000);
  return std::make_unique<SqliteDialect>(std::move(database), features, std::move(file), path,
                                         readers);
}

}  // namespace machinedata::store
