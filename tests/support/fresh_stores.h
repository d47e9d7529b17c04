// Empty stores for the suites that run one contract on every kind of store: a SQLite file; SQLite
// written as a dialect without placeholder reuse or RETURNING would be (a "?" for each place, the
// ids asked after the statement), so that the shared statements' other path runs too; and, beside
// tests/support/with_postgres.sh, a PostgreSQL database.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "postgres_test_support.h"
#include "store/receipt_store.h"
#include "store/store_dialect.h"
#include "temporary_folder.h"

namespace machinedata::testing_support {

enum class StoreKind { kSqlite, kPlainSql, kPostgres };

// The kinds for INSTANTIATE_TEST_SUITE_P(Postgres, ...): PostgreSQL when the run has a server.
inline std::vector<StoreKind> PostgresWhenRunning() {
  if (HasTestPostgres()) return {StoreKind::kPostgres};
  return {};
}
inline std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) {
  constexpr const char* kNames[] = {"sqlite", "plain_sql", "postgresql"};
  return kNames[static_cast<int>(info.param)];
}

inline std::string OnePlaceholder(int) { return "?"; }
inline const store::SqlFeatures kPlainSqlFeatures = {
    OnePlaceholder, false, false, "SELECT last_insert_rowid()", "SELECT changes()"};

// Empty stores of one kind, each in a file or a database of its own, kept until this goes.
class FreshStores {
 public:
  explicit FreshStores(StoreKind kind) : kind_(kind) {}

  // A new empty store; null, with a failure, when it cannot be opened.
  std::unique_ptr<store::ReceiptStore> Open() {
    std::string location = folder_.path() + "/store" + std::to_string(++count_) + ".sqlite";
    std::string error;
    std::unique_ptr<store::ReceiptStore> store;
    if (kind_ == StoreKind::kPlainSql) {
      store = store::ReceiptStore::OnDialect(
          store::OpenSqliteDialect(location, error, kPlainSqlFeatures), error);
    } else {
      if (kind_ == StoreKind::kPostgres) {
        databases_.push_back(std::make_unique<TestDatabase>());
        location = databases_.back()->address();
      }
      store = store::ReceiptStore::Open(location, error);
    }
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

 private:
  StoreKind kind_;
  TemporaryFolder folder_;
  int count_ = 0;
  std::vector<std::unique_ptr<TestDatabase>> databases_;
};

}  // namespace machinedata::testing_support
