// A PostgreSQL session's statements, each prepared on its connection at its first run and run by
// name after: with other values, after a statement that failed and a transaction rolled back,
// and after a script that changed the shape of what a prepared statement reads; beside
// tests/support/with_postgres.sh.
#include <gtest/gtest.h>

#include <string>

#include "postgres_test_support.h"
#include "store/postgres_statement.h"

namespace machinedata::store {
namespace {

using testing_support::TestDatabase;

class PostgresSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.reset(PQconnectdb(database_.address().c_str()));
    ASSERT_EQ(PQstatus(connection_.get()), CONNECTION_OK) << ErrorOf(connection_.get());
    ASSERT_EQ(PQsetnonblocking(connection_.get(), 1), 0);
    const SqlFeatures& features = dialect_->Features();
    session_ = std::make_unique<PostgresSession>(connection_.get(), features,
                                                 std::chrono::seconds(60), &prepared_);
  }
  // The rows of the query, each its first column, or {"failed: ..."}.
  std::vector<std::string> Rows(const std::string& sql, const SqlParameters& parameters = {}) {
    SqlRows rows;
    if (!session_->Run(sql, parameters, &rows)) return {"failed: " + session_->Error()};
    std::vector<std::string> firsts;
    for (int row = 0; row < rows.size(); ++row) firsts.push_back(rows.Bytes(row, 0));
    return firsts;
  }

  TestDatabase database_;
  std::unique_ptr<StoreDialect> dialect_ = [] {
    std::string error;
    return OpenPostgresDialect(std::getenv("PASTELINE_TEST_POSTGRES"), 1, std::chrono::seconds(60),
                               error);
  }();
  PostgresConnection connection_;
  PreparedStatements prepared_;
  std::unique_ptr<PostgresSession> session_;
};

TEST_F(PostgresSessionTest, AStatementIsPreparedOnceAndRunsAgainWithOtherValues) {
  ASSERT_TRUE(session_->RunScript("CREATE TABLE t (a BIGINT PRIMARY KEY, b TEXT NOT NULL)"));
  const std::string insert = "INSERT INTO t (a, b) VALUES ($1, $2)";
  const std::string select = "SELECT b FROM t WHERE a = $1";
  EXPECT_TRUE(session_->Run(insert, SqlParameters().Integer(1).Text("one")));
  EXPECT_FALSE(session_->Run(insert, SqlParameters().Integer(1).Text("again")));  // a is taken
  EXPECT_TRUE(session_->Run(insert, SqlParameters().Integer(2).Text("two"))) << session_->Error();
  ASSERT_TRUE(session_->Run("BEGIN"));
  EXPECT_FALSE(session_->Run(insert, SqlParameters().Integer(2).Text("again")));
  EXPECT_EQ(Rows(select, SqlParameters().Integer(1)).front().rfind("failed: ", 0), 0u);
  ASSERT_TRUE(session_->Run("ROLLBACK"));
  EXPECT_EQ(Rows(select, SqlParameters().Integer(1)), std::vector<std::string>{"one"});
  EXPECT_EQ(Rows(select, SqlParameters().Integer(2)), std::vector<std::string>{"two"});
  EXPECT_EQ(Rows(select, SqlParameters().Integer(3)), std::vector<std::string>{});
  // Each text prepared once, by a name the server holds.
  EXPECT_EQ(Rows("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1",
                 SqlParameters().Text(insert)),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1",
                 SqlParameters().Text(select)),
            std::vector<std::string>{"1"});
}

// A script that changes a column's type: the statement prepared before it is prepared anew, where
// the server would refuse the old plan ("cached plan must not change result type").
TEST_F(PostgresSessionTest, AScriptThatChangesTheSchemaLeavesNoOldStatementBehind) {
  ASSERT_TRUE(session_->RunScript("CREATE TABLE t (a INTEGER NOT NULL); INSERT INTO t VALUES (7)"));
  EXPECT_EQ(Rows("SELECT a FROM t"), std::vector<std::string>{"7"});
  ASSERT_TRUE(session_->RunScript("ALTER TABLE t ALTER COLUMN a TYPE TEXT"));
  EXPECT_EQ(Rows("SELECT a FROM t"), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace machinedata::store
