// Statements on a SQLite connection: parameters bound as text, blob or integer in the order of
// their placeholders; every row read back before the statement is finalized.
#include "store/sqlite_statement.h"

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

}  // namespace

bool SqliteSession::Failed() {
  error_ = sqlite3_errmsg(database_.get());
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
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (rows != nullptr) ReadRow(statement.get(), *rows);
  }
  steps_ += sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_VM_STEP, 0);
  return result == SQLITE_DONE || Failed();
}

bool SqliteSession::RunScript(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  error_ = message != nullptr ? message : sqlite3_errmsg(database_.get());
  sqlite3_free(message);
  return false;
}

}  // namespace machinedata::store
