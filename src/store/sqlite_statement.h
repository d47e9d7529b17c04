// SQLite's handles, each closed when its owner goes, and the session that runs the shared SQL on a
// connection: parameters bound by kind, rows read back as bytes or integers, each statement
// prepared once and kept.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/store_dialect.h"

namespace machinedata::store {

using SqliteDatabase = std::unique_ptr<sqlite3, FreedBy<sqlite3_close>>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FreedBy<sqlite3_finalize>>;

// Why the database's last call failed, in words for the vendor: a full disk or a read-only file
// system said as such, where SQLite would say "disk I/O error".
std::string SqliteReason(sqlite3* database);

class SqliteSession : public SqlSession {
 public:
  SqliteSession(SqliteDatabase database, const SqlFeatures& features);
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  bool RunScript(const std::string& sql) override;
  std::string Error() const override { return error_; }
  bool Lost() const override { return false; }
  // Why the last statement that failed on the disk, or found the file damaged, did; empty once a
  // commit has succeeded since.
  const std::string& Fault() const { return fault_; }
  // The virtual machine's steps in the statements Run ran so far: what they read, counted.
  std::int64_t steps() const { return steps_; }

 protected:
  bool RunNative(const std::string& sql, const SqlParameters& parameters, SqlRows* rows) override;

 private:
  bool Failed(const char* message = nullptr);
  // The statement of this text, prepared at its first run; null when SQLite refuses it.
  sqlite3_stmt* Prepared(const std::string& sql);

  SqliteDatabase database_;
  // Finalized before the connection closes. The texts are the program's own, a few hundred.
  std::unordered_map<std::string, SqliteStatement> prepared_;
  std::string error_;
  std::string fault_;
  bool committed_ = false;  // by the statement that runs now
  std::int64_t steps_ = 0;
};

}  // namespace machinedata::store
