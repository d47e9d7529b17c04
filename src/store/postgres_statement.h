// libpq's handles, each freed when its owner goes, and the session that runs the shared SQL on a
// connection: parameters sent with their types, bytes as they are, answers read in binary.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>

#include "store/store_dialect.h"

namespace machinedata::store {

using PostgresConnection = std::unique_ptr<PGconn, FreedBy<PQfinish>>;
using PostgresResult = std::unique_ptr<PGresult, FreedBy<PQclear>>;

// The connection's last error, without libpq's line end.
std::string ErrorOf(PGconn* connection);

// Each statement is sent and its answer awaited within the deadline; a connection whose answer did
// not come in time is cut, so that it is never used again.
class PostgresSession : public SqlSession {
 public:
  PostgresSession(PGconn* connection, const SqlFeatures& features,
                  std::chrono::milliseconds deadline)
      : SqlSession(features), connection_(connection), deadline_(deadline) {}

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

  PGconn* connection_;
  const std::chrono::milliseconds deadline_;
  std::string error_;
  bool timed_out_ = false;
};

}  // namespace machinedata::store
