// libpq's handles, each freed when its owner goes, and the session that runs the shared SQL on a
// connection: parameters sent with their types, bytes as they are, answers read in binary.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store_dialect.h"

namespace machinedata::store {

using PostgresConnection = std::unique_ptr<PGconn, FreedBy<PQfinish>>;
using PostgresResult = std::unique_ptr<PGresult, FreedBy<PQclear>>;

// The connection's last error, without libpq's line end.
std::string ErrorOf(PGconn* connection);

// The statements prepared on one connection, by their text and their parameters' types, and the
// names the server knows them by; lost with the connection's server session. A name is never
// given twice on a connection, so that one the server still holds is never asked for again.
struct PreparedStatements {
  std::unordered_map<std::string, std::string> names;
  std::uint64_t named = 0;
};

// Each statement is sent and its answer awaited within the deadline; a connection whose answer did
// not come in time is cut, so that it is never used again. Given the connection's prepared
// statements, a statement is prepared at its first run and run by its name after, so that the
// server parses and plans it once.
class PostgresSession : public SqlSession {
 public:
  PostgresSession(PGconn* connection, const SqlFeatures& features,
                  std::chrono::milliseconds deadline, PreparedStatements* prepared = nullptr)
      : SqlSession(features), connection_(connection), deadline_(deadline), prepared_(prepared) {}

  bool RunScript(const std::string& sql) override;
  std::string Error() const override { return error_; }
  bool Lost() const override { return PQstatus(connection_) == CONNECTION_BAD; }
  // Whether a statement's answer did not come within the deadline.
  bool TimedOut() const { return timed_out_; }

 protected:
  bool RunNative(const std::string& sql, const SqlParameters& parameters, SqlRows* rows) override;

 private:
  bool Succeeded(const PostgresResult& result);
  // The answer to what was sent: the last result, or the first that failed; null with the reason
  // when the connection failed or the deadline passed.
  PostgresResult Answer();
  // Waits until the connection has sent everything and has a whole result to read.
  bool AwaitResult(std::chrono::steady_clock::time_point deadline);
  // The name the statement is prepared under, prepared now when it was not; empty when it is not
  // to be kept, or when preparing it failed (then with the reason).
  std::string PreparedName(const std::string& sql, const std::vector<Oid>& types, bool& failed);

  PGconn* connection_;
  const std::chrono::milliseconds deadline_;
  std::string error_;
  bool timed_out_ = false;
  PreparedStatements* prepared_;
};

}  // namespace machinedata::store
