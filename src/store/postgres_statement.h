// libpq's handles, each freed when its owner goes, and the session that runs the shared SQL on a
// connection: parameters sent with their types, bytes as they are, answers read in binary.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "store/store_dialect.h"

namespace machinedata::store {

using PostgresConnection = std::unique_ptr<PGconn, FreedBy<PQfinish>>;
using PostgresResult = std::unique_ptr<PGresult, FreedBy<PQclear>>;

// The connection's last error, without libpq's line end.
std::string ErrorOf(PGconn* connection);

class PostgresSession : public SqlSession {
 public:
  PostgresSession(PGconn* connection, const SqlFeatures& features)
      : SqlSession(features), connection_(connection) {}

  bool RunScript(const std::string& sql) override;
  std::string Error() const override { return error_; }
  bool Lost() const override { return PQstatus(connection_) == CONNECTION_BAD; }

 protected:
  bool RunNative(const std::string& sql, const SqlParameters& parameters, SqlRows* rows) override;

 private:
  bool Succeeded(const PostgresResult& result);

  PGconn* connection_;
  std::string error_;
};

}  // namespace machinedata::store
