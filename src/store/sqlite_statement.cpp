// Statements on a SQLite connection: parameters bound as text, blob or integer in the order of
// their placeholders; every row read back before the statement is finalized.
#include "store/sqlite_statement.h"

#include <cerrno>

namespace machinedata::store {
namespace {

// SQLite numbers parameters from 1, hence the increment before binding. SQLITE_TRANSIENT makes
// SQLite copy the bytes, so they need not outlive the call.
void Bind(sqlite3_stmt* statement, const SqlParameters& parameters) {
  int index = 0;
  for (const SqlParameters::Value& value : parameters.values()) {
    ++index;
    if (value.null) {
      sqlite3_bind_null(statement, index);
    } else if (value.kind == SqlParameters::Kind::kInteger) {
      sqlite3_bind_int64(statement, index, value.integer);
    } else if (value.kind == SqlParameters::Kind::kText) {
      sqlite3_bind_text(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_blob(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_TRANSIENT);
    }
  }
}

void ReadRow(sqlite3_stmt* statement, SqlRows& rows) {
  rows.StartRow();
  for (int column = 0; column < sqlite3_column_count(statement); ++column) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) {
      rows.AddNull();
    } else if (type == SQLITE_INTEGER) {
      rows.AddInteger(sqlite3_column_int64(statement, column));
    } else {
      // SQLite returns a null pointer for a blob of no bytes, which must still become an empty
      // value and not NULL. The size is asked for after the data, since fetching the data may
      // convert the value.
      const void* data = sqlite3_column_blob(statement, column);
      const int size = sqlite3_column_bytes(statement, column);
      rows.AddBytes(data != nullptr ? std::string(static_cast<const char*>(data), size)
                                    : std::string());
    }
  }
}

// Failures of the disk or of the file itself, which every later write is likely to meet too.
bool IsFileFault(int code) {
  switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
      return true;
  }
  return false;
}

}  // namespace

std::string SqliteReason(sqlite3* database) {
  if (database == nullptr) return "out of memory";
  const std::string message = sqlite3_errmsg(database);
  const int code = sqlite3_extended_errcode(database) & 0xff;
  // The system's error number is kept from the last failed call: it tells only of a disk's fault.
  if (code != SQLITE_IOERR && code != SQLITE_FULL && code != SQLITE_CANTOPEN &&
      code != SQLITE_READONLY) {
    return message;
  }
  if (code == SQLITE_FULL) return "the disk is full (" + message + ")";
  switch (sqlite3_system_errno(database)) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full (" + message + ")";
    case EROFS:
      return "the file system is read-only (" + message + ")";
  }
  return message;
}

SqliteSession::SqliteSession(SqliteDatabase database, const SqlFeatures& features)
    : SqlSession(features), database_(std::move(database)) {
  sqlite3_commit_hook(
      database_.get(),
      [](void* session) {
        static_cast<SqliteSession*>(session)->committed_ = true;
        return 0;
      },
      this);
}

bool SqliteSession::Failed(const char* message) {
  const bool file_fault = IsFileFault(sqlite3_extended_errcode(database_.get()));
  error_ = message != nullptr && !file_fault ? message : SqliteReason(database_.get());
  if (file_fault) fault_ = error_;
  return false;
}

sqlite3_stmt* SqliteSession::Prepared(const std::string& sql) {
  const auto kept = prepared_.find(sql);
  if (kept != prepared_.end()) return kept->second.get();
  // Parsing a statement costs more than running most of them: a text is parsed once.
  constexpr std::size_t kMostKept = 512;
  if (prepared_.size() == kMostKept) prepared_.clear();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database_.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  prepared_.emplace(sql, SqliteStatement(statement));
  return statement;
}

bool SqliteSession::RunNative(const std::string& sql, const SqlParameters& parameters,
                              SqlRows* rows) {
  sqlite3_stmt* statement = Prepared(sql);
  if (statement == nullptr) return Failed();
  Bind(statement, parameters);
  committed_ = false;
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    if (rows != nullptr) ReadRow(statement, *rows);
  }
  steps_ += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
  // Reset at once: a statement left stepped would keep its read open.
  const bool done = result == SQLITE_DONE || Failed();
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (!done) return false;
  if (committed_) fault_.clear();
  return true;
}

bool SqliteSession::RunScript(const std::string& sql) {
  char* message = nullptr;
  committed_ = false;
  if (sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
    if (committed_) fault_.clear();
    return true;
  }
  Failed(message);
  sqlite3_free(message);
  return false;
}

}  // namespace machinedata::store
