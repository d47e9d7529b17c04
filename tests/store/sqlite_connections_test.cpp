// The SQLite store's connections: reads on connections of their own, which neither wait for a
// write in progress nor see it before its commit; statements kept prepared on a connection, run
// again with other values, after a failure and after a rollback; and the seat writes that come
// together, of one entitlement or of several, written in one transaction, each undone alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "small_receipt.h"
#include "store/entitlement_store.h"
#include "store/receipt_store.h"
#include "store/sqlite_statement.h"
#include "temporary_folder.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using testing_support::MustRead;
using testing_support::TemporaryFolder;

std::vector<std::string> References(ReceiptStore& store) {
  std::int64_t total = 0;
  std::vector<std::string> references;
  for (const Receipt& receipt : store.List({}, 0, 10, total, MustRead())) {
    references.push_back(receipt.reference);
  }
  return references;
}

// A write transaction holds the store's writing connection, a receipt added but not committed,
// until the reads beside it are done: they are answered meanwhile, without the receipt.
TEST(SqliteConnections, ReadsAreAnsweredWhileAWriteIsOpenAndSeeOnlyCommits) {
  TemporaryFolder folder;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(folder.path() + "/r.sqlite", error);
  ASSERT_NE(store, nullptr) << error;
  Receipt first = SmallReceipt("first");
  ASSERT_TRUE(store->Add(first, error)) << error;

  std::promise<void> write_open;
  std::promise<void> reads_done;
  bool reads_came_while_open = false;
  std::thread writer([&] {
    std::string why;
    store->dialect().WithSession(
        [&](SqlSession& session, std::string&) {
          EXPECT_TRUE(session.Run(store->dialect().BeginWrite()));
          EXPECT_TRUE(session.Run(
              "INSERT INTO receipt (received_at, reference, client_address, status, text) "
              "VALUES ('2027-01-04T00:00:00Z', 'uncommitted', '', 'decoded', '')"));
          write_open.set_value();
          // A guard, not a measure: a store whose reads wait for the writer fails the test after
          // it, where it would hang; a sound one answers them in milliseconds however busy.
          reads_came_while_open = reads_done.get_future().wait_for(std::chrono::minutes(2)) ==
                                  std::future_status::ready;
          return session.Run("COMMIT");
        },
        why);
  });
  write_open.get_future().wait();
  const std::vector<std::string> while_open = References(*store);
  const bool found = store->Find(first.id, error).has_value();
  reads_done.set_value();
  writer.join();

  EXPECT_TRUE(reads_came_while_open);
  EXPECT_EQ(while_open, std::vector<std::string>{"first"});
  EXPECT_TRUE(found) << error;
  EXPECT_EQ(References(*store), (std::vector<std::string>{"uncommitted", "first"}));
}

// One text run again and again on one connection: each run takes its own values and reads its
// own rows, whether the run before it succeeded, failed or was rolled back.
TEST(SqliteConnections, AStatementKeptPreparedRunsAgainWithOtherValues) {
  TemporaryFolder folder;
  sqlite3* opened = nullptr;
  ASSERT_EQ(sqlite3_open_v2((folder.path() + "/s.sqlite").c_str(), &opened,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  SqliteSession session(SqliteDatabase(opened), SqliteFeatures());
  ASSERT_TRUE(session.RunScript("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT UNIQUE NOT NULL)"));
  const std::string insert = "INSERT INTO t (a, b) VALUES ($1, $2)";
  const std::string select = "SELECT a FROM t WHERE b = $1";
  const auto a_of = [&](const char* b) {
    SqlRows rows;
    EXPECT_TRUE(session.Run(select, SqlParameters().Text(b), &rows)) << session.Error();
    return rows.size() == 1 ? rows.Integer(0, 0) : -static_cast<std::int64_t>(rows.size());
  };

  EXPECT_TRUE(session.Run(insert, SqlParameters().Integer(1).Text("x")));
  EXPECT_FALSE(session.Run(insert, SqlParameters().Integer(2).Text("x")));  // b is taken
  EXPECT_NE(session.Error().find("UNIQUE"), std::string::npos) << session.Error();
  EXPECT_TRUE(session.Run(insert, SqlParameters().Integer(2).Text("y"))) << session.Error();
  ASSERT_TRUE(session.Run("BEGIN"));
  EXPECT_TRUE(session.Run(insert, SqlParameters().Integer(3).Text("z")));
  EXPECT_EQ(a_of("z"), 3);
  ASSERT_TRUE(session.Run("ROLLBACK"));

  EXPECT_EQ(a_of("x"), 1);
  EXPECT_EQ(a_of("y"), 2);
  EXPECT_EQ(a_of("z"), 0);
  EXPECT_EQ(a_of("x"), 1);
}

// While one seat write runs, five more come and wait, of its entitlement and of another: they run
// together in the transaction after the first write's own; those that keep their receipt keep it
// and those that refuse keep none of theirs.
TEST(SqliteConnections, SeatWritesThatComeTogetherShareATransactionEachUndoneAlone) {
  TemporaryFolder folder;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(folder.path() + "/s.sqlite", error);
  ASSERT_NE(store, nullptr) << error;
  EntitlementStore entitlements(*store);
  Entitlement entitlement;
  entitlement.product = "Acme";
  entitlement.seats = 10;
  const std::string key_hash(32, 'k');
  ASSERT_TRUE(entitlements.Create(entitlement, key_hash, error)) << error;
  Entitlement other = entitlement;
  const std::string other_key_hash(32, 'o');
  ASSERT_TRUE(entitlements.Create(other, other_key_hash, error)) << error;

  constexpr int kWaiting = 5;
  const std::int64_t writes_before = store->dialect().WritesBegun();
  const auto write = [&](const std::string& reference, bool keep, const std::string& key) {
    std::string why;
    return EntitlementStore(*store).WithSeats(
        key,
        [&](SeatTransaction& seats) {
          Receipt receipt = SmallReceipt(reference);
          if (!seats.AddReceipt(receipt)) return false;
          // The first holds its transaction until the others wait for theirs (a guard of two
          // minutes, for a queue that never fills).
          for (int tries = 0; reference == "first" && tries < 120000; ++tries) {
            if (store->row_writes().Waiting() == kWaiting) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          return keep;
        },
        why);
  };
  std::vector<std::thread> writers;
  writers.emplace_back([&] { EXPECT_EQ(write("first", true, key_hash), KeyState::kCurrent); });
  while (store->row_writes().Waiting() != 0 || store->dialect().WritesBegun() == writes_before) {
    std::this_thread::yield();
  }
  for (int n = 0; n < kWaiting; ++n) {
    writers.emplace_back([&, n] {
      const std::string& key = n < 3 ? key_hash : other_key_hash;
      EXPECT_EQ(write("later " + std::to_string(n), n % 2 == 0, key), KeyState::kCurrent);
    });
  }
  for (std::thread& writer : writers) writer.join();

  EXPECT_EQ(store->dialect().WritesBegun() - writes_before, 2);
  std::vector<std::string> kept = References(*store);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "later 0", "later 2", "later 4"}));
}

}  // namespace
}  // namespace machinedata::store
