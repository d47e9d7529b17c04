// Statements on a PostgreSQL connection: each parameter with its type (text, bytea or bigint),
// bytes sent and received in binary so that they come back exactly, integers read from their
// big-endian binary form.
#include "store/postgres_statement.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace machinedata::store {
namespace {

// Built-in type numbers, the same on every PostgreSQL server. The two shorter integers are only
// recognised in answers; parameters go out as bigint, text or bytea.
constexpr Oid kBytea = 17;
constexpr Oid kBigint = 20;
constexpr Oid kSmallint = 21;
constexpr Oid kInteger = 23;
constexpr Oid kText = 25;

// A binary integer of 2, 4 or 8 bytes, most significant first.
std::int64_t BinaryInteger(const char* bytes, int size) {
  // Starting from all ones extends the sign of a short negative: the two bytes FF FE give -2,
  // where a start from 0 would give 65534.
  std::int64_t value = (size > 0 && (bytes[0] & 0x80) != 0) ? -1 : 0;
  for (int at = 0; at < size; ++at) {
    value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) << 8) |
                                      static_cast<unsigned char>(bytes[at]));
  }
  return value;
}

void ReadRows(const PGresult* result, SqlRows& rows) {
  for (int row = 0; row < PQntuples(result); ++row) {
    rows.StartRow();
    for (int column = 0; column < PQnfields(result); ++column) {
      const char* value = PQgetvalue(result, row, column);
      const int size = PQgetlength(result, row, column);
      const Oid type = PQftype(result, column);
      // Asked before the type, because libpq gives a null as an empty value, which would otherwise
      // read as 0 or as empty bytes.
      if (PQgetisnull(result, row, column)) {
        rows.AddNull();
      } else if (type == kBigint || type == kInteger || type == kSmallint) {
        rows.AddInteger(BinaryInteger(value, size));
      } else {
        // The length is passed because bytea may hold zero bytes.
        rows.AddBytes(std::string(value, size));
      }
    }
  }
}

}  // namespace

std::string ErrorOf(PGconn* connection) {
  std::string message = PQerrorMessage(connection);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

bool PostgresSession::Succeeded(const PostgresResult& result) {
  if (result == nullptr) return false;  // Answer said why
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  error_ = ErrorOf(connection_);
  return false;
}

// False means either that the deadline passed, with timed_out_ and the reason set here, or that
// the connection failed, whose reason Answer fetches.
bool PostgresSession::AwaitResult(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int flushed = PQflush(connection_);
    if (flushed < 0) return false;
    if (flushed == 0 && !PQisBusy(connection_)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Writability is awaited only while something is unsent: an idle socket is nearly always
    // writable, and poll would return at once, over and over.
    pollfd socket{PQsocket(connection_), static_cast<short>(POLLIN | (flushed ? POLLOUT : 0)), 0};
    // With no time left poll is skipped, since a negative timeout would make it wait without end.
    const int ready = left.count() > 0 ? poll(&socket, 1, static_cast<int>(left.count())) : 0;
    if (ready == 0) {
      timed_out_ = true;
      error_ = "the database did not answer within " + std::to_string(deadline_.count()) + " ms";
      // Cut: libpq then takes the connection as lost, and no later answer is read as this one's.
      shutdown(PQsocket(connection_), SHUT_RDWR);
      PQconsumeInput(connection_);
      return false;
    }
    if (ready < 0 || ((socket.revents & POLLIN) != 0 && !PQconsumeInput(connection_))) {
      return false;
    }
  }
}

PostgresResult PostgresSession::Answer() {
  // One deadline covers all results of what was sent, so the statements of a script share it.
  const auto deadline = std::chrono::steady_clock::now() + deadline_;
  PostgresResult kept;
  for (;;) {
    if (!AwaitResult(deadline)) {
      // AwaitResult has already written the reason, which the lines below would overwrite.
      if (timed_out_) return nullptr;
      // What the server said before it closed the connection, and its end: libpq then takes the
      // connection as lost.
      PQconsumeInput(connection_);
      error_ = ErrorOf(connection_);
      return nullptr;
    }
    PostgresResult result(PQgetResult(connection_));
    // libpq takes the next statement only after this null has been read, so the loop does not stop
    // at the first result.
    if (result == nullptr) return kept;
    const ExecStatusType status = PQresultStatus(result.get());
    const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    if (kept == nullptr || !failed || PQresultStatus(kept.get()) == PGRES_COMMAND_OK ||
        PQresultStatus(kept.get()) == PGRES_TUPLES_OK) {
      kept = std::move(result);
    }
  }
}

// An empty name with failed unset tells RunNative to send the text unprepared; with failed set, to
// give up.
std::string PostgresSession::PreparedName(const std::string& sql, const std::vector<Oid>& types,
                                          bool& failed) {
  // The texts are the program's own, a few hundred; past that many, the rest run unprepared.
  constexpr std::size_t kMostKept = 512;
  if (prepared_ == nullptr) return {};
  std::string key = sql;
  // The server fixes parameter types when it prepares, so one text with other types is another
  // statement: "SELECT $1" with a bigint is kept as "SELECT $1,20".
  for (const Oid type : types) key += "," + std::to_string(type);
  const auto kept = prepared_->names.find(key);
  if (kept != prepared_->names.end()) return kept->second;
  if (prepared_->names.size() == kMostKept) return {};
  // Numbered by a counter of its own, not by the map's size, which falls back to 0 when RunScript
  // clears the names.
  std::string name = "pasteline_" + std::to_string(++prepared_->named);
  if (!PQsendPrepare(connection_, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                     types.data())) {
    error_ = ErrorOf(connection_);
    failed = true;
    return {};
  }
  // Preparing is a round trip with its own deadline, so a first run may wait up to twice as long
  // as later ones.
  if (!Succeeded(Answer())) {
    failed = true;
    return {};
  }
  prepared_->names.emplace(std::move(key), name);
  return name;
}

bool PostgresSession::RunNative(const std::string& sql, const SqlParameters& parameters,
                                SqlRows* rows) {
  std::vector<std::string> integers;
  // values keeps pointers into these strings; without the reserve, a growing vector would move
  // them and leave the pointers dangling.
  integers.reserve(parameters.values().size());
  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const SqlParameters::Value& value : parameters.values()) {
    const bool integer = value.kind == SqlParameters::Kind::kInteger;
    if (integer) integers.push_back(std::to_string(value.integer));
    const std::string& sent = integer ? integers.back() : value.bytes;
    types.push_back(integer ? kBigint : value.kind == SqlParameters::Kind::kText ? kText : kBytea);
    values.push_back(value.null ? nullptr : sent.data());
    lengths.push_back(static_cast<int>(sent.size()));
    // Only bytes go in binary; integers travel as decimal text that the server reads as bigint.
    // libpq ignores the length of a text parameter and stops at its first zero byte.
    formats.push_back(value.kind == SqlParameters::Kind::kBytes ? 1 : 0);
  }
  bool failed = false;
  const std::string name = PreparedName(sql, types, failed);
  if (failed) return false;
  // The last argument, 1, asks for binary results, which ReadRows relies on for integers and
  // bytes.
  const bool sent =
      name.empty() ? PQsendQueryParams(connection_, sql.c_str(), parameters.count(), types.data(),
                                       values.data(), lengths.data(), formats.data(), 1)
                   : PQsendQueryPrepared(connection_, name.c_str(), parameters.count(),
                                         values.data(), lengths.data(), formats.data(), 1);
  if (!sent) {
    error_ = ErrorOf(connection_);
    return false;
  }
  const PostgresResult result = Answer();
  if (!Succeeded(result)) return false;
  if (rows != nullptr) ReadRows(result.get(), *rows);
  return true;
}

// Uses the simple query protocol, which accepts several statements in one string but no
// parameters.
bool PostgresSession::RunScript(const std::string& sql) {
  if (!PQsendQuery(connection_, sql.c_str())) {
    error_ = ErrorOf(connection_);
    return false;
  }
  const bool ran = Succeeded(Answer());
  // A script changes the schema: a statement prepared before it could answer in the old shape.
  if (prepared_ != nullptr && !prepared_->names.empty()) {
    // Forgotten before the server is asked to drop them: should that fail, as in an aborted
    // transaction, later statements are still prepared under new names.
    prepared_->names.clear();
    if (PQsendQuery(connection_, "DEALLOCATE ALL")) Answer();
  }
  return ran;
}

}  // namespace machinedata::store
