// Statements on a SQLite connection: parameters bound as text, blob or integer in the order of
// their placeholders; every row read back before the statement is finalized.
#include "store/sqlite_statement.h"

#include <cerrno>

namespace machinedata::store {
namespace {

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

bool SqliteSession::RunNative(const std::string& sql, const SqlParameters& parameters,
                              SqlRows* rows) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(database_.get(), sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
    return Failed();
  }
  const SqliteStatement statement(prepared);
  Bind(statement.get(), parameters);
  committed_ = false;
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (rows != nullptr) ReadRow(statement.get(), *rows);
  }
  steps_ += sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_VM_STEP, 0);
  if (result != SQLITE_DONE) return Failed();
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
