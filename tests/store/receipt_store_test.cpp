// The receipt store: what goes in comes back byte for byte, newest first, filtered and paged; the
// previous receipt of a customer; the schema's version. The same cases run against every kind of
// store tests/support/fresh_stores.h makes (the tests named Postgres* beside with_postgres.sh).
#include "store/receipt_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "case_tables.h"
#include "fresh_stores.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using machinedata::testing_support::MustRead;

using testing_support::TemporaryFolder;
using testing_support::TestDatabase;
using namespace std::string_literals;

using testing_support::FreshStores;
using testing_support::StoreKind;
using testing_support::StoreName;

class ReceiptStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = stores_.Open();
    ASSERT_NE(store_, nullptr);
  }
  FreshStores stores_{GetParam()};
  std::unique_ptr<ReceiptStore> store_;
};

INSTANTIATE_TEST_SUITE_P(Sqlite, ReceiptStoreTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPlainSql), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, ReceiptStoreTest,
                         ::testing::ValuesIn(testing_support::PostgresWhenRunning()), StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReceiptStoreTest);

Receipt MakeReceipt(const std::string& reference, std::vector<std::string> lines) {
  Receipt receipt;
  receipt.reference = reference;
  receipt.client_address = "127.0.0.1";
  receipt.status = lines.size() == 1 ? DecodeStatus::kDecoded : DecodeStatus::kAmbiguous;
  receipt.readings = ReadingsOf(lines);
  receipt.text = "#x\xc5\x9b\x00\x01\xff text as received#"s;
  return receipt;
}

TEST_P(ReceiptStoreTest, KeepsWhatItIsGivenByteForByte) {
  std::string error;
  ReceiptStore* store = store_.get();
  // An adapter field's NUL and leftover bytes stay in the line.
  const std::string line = "00-1A|0|2|586|6|10|601|1|2|-817|10.0.0.1\0\xfe.5|"s;
  Receipt receipt = MakeReceipt("Zamówienie 7", {line, line + "1"});
  ASSERT_TRUE(store->Add(receipt, error)) << error;
  EXPECT_EQ(receipt.id, 1);
  EXPECT_EQ(receipt.received_at.size(), 20u) << receipt.received_at;  // 2026-12-13T21:42:21Z
  EXPECT_EQ(receipt.received_at.back(), 'Z');

  std::optional<Receipt> found = store->Find(1, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, receipt.text);
  EXPECT_EQ(found->Lines(), receipt.Lines());
  EXPECT_EQ(found->reference, "Zamówienie 7");
  EXPECT_EQ(found->status, DecodeStatus::kAmbiguous);
  EXPECT_EQ(found->received_at, receipt.received_at);
  EXPECT_FALSE(store->Find(2, MustRead()));
}

TEST_P(ReceiptStoreTest, ListsNewestFirstFilteredAndPaged) {
  std::string error;
  ReceiptStore* store = store_.get();
  const std::string a = "0A-0B|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string b = "0C-0D|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  for (int i = 1; i <= 7; ++i) {
    Receipt receipt = MakeReceipt(i % 2 ? "odd" : "even", {i <= 3 ? a : b});
    if (i == 7) receipt.readings = ReadingsOf({b, a});  // an ambiguous text with both addresses
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  const struct {
    ReceiptFilter filter;
    int offset;
    int limit;
    std::int64_t total;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {{}, 0, 100, 7, {7, 6, 5, 4, 3, 2, 1}},
      {{}, 2, 3, 7, {5, 4, 3}},
      {{"odd", ""}, 0, 100, 4, {7, 5, 3, 1}},
      {{"", "0A-0B"}, 0, 100, 4, {7, 3, 2, 1}},
      {{"even", "0A-0B"}, 0, 100, 1, {2}},
      {{"' OR 1=1 --", ""}, 0, 100, 0, {}},
      {{"", "0A"}, 0, 100, 0, {}},
  };
  for (const auto& c : cases) {
    std::int64_t total = -1;
    std::vector<std::int64_t> ids;
    for (const Receipt& receipt : store->List(c.filter, c.offset, c.limit, total, MustRead())) {
      ids.push_back(receipt.id);
    }
    EXPECT_EQ(total, c.total) << c.filter.reference << "/" << c.filter.hardware_address;
    EXPECT_EQ(ids, c.ids) << c.filter.reference << "/" << c.filter.hardware_address;
  }
}

TEST_P(ReceiptStoreTest, PreviousBySameReferenceOrElseSameHardwareAddress) {
  std::string error;
  ReceiptStore* store = store_.get();
  const std::string a = "0A-0B|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string b = "0C-0D|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string none = "|0|2|586|6|10|601|1|2|1||";
  const std::vector<std::pair<std::string, std::string>> added = {
      {"R1", a}, {"", b}, {"R1", b}, {"", a}, {"", none}, {"", none}, {"R2", a}, {"", b}};
  for (const auto& [reference, line] : added) {
    Receipt receipt = MakeReceipt(reference, {line});
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  const struct {
    std::int64_t id;
    std::int64_t previous;  // 0: none
    PreviousBasis basis;
  } cases[] = {
      {3, 1, PreviousBasis::kReference},  // not 2, which shares its address
      {4, 1, PreviousBasis::kHardwareAddress},
      {8, 3, PreviousBasis::kHardwareAddress},  // 3 has a reference, and the same address
      {2, 0, PreviousBasis::kHardwareAddress},
      {6, 0, PreviousBasis::kHardwareAddress},  // no address: nothing to compare with
      {7, 0, PreviousBasis::kReference},
      {1, 0, PreviousBasis::kReference},
  };
  for (const auto& c : cases) {
    std::optional<Receipt> receipt = store->Find(c.id, MustRead());
    ASSERT_TRUE(receipt);
    PreviousBasis basis = PreviousBasis::kReference;
    std::optional<Receipt> previous = store->Previous(*receipt, basis, MustRead());
    EXPECT_EQ(previous ? previous->id : 0, c.previous) << c.id;
    EXPECT_EQ(basis, c.basis) << c.id;
  }
}

// Receipts added from many threads at once are committed together: each gets its own id and
// keeps its own line.
TEST_P(ReceiptStoreTest, AddsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::vector<Receipt>> added(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Receipt receipt =
            MakeReceipt("T" + std::to_string(t), {"line " + std::to_string(t * 1000 + i)});
        std::string error;
        if (store_->Add(receipt, error)) added[t].push_back(receipt);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::int64_t> ids;
  for (const std::vector<Receipt>& receipts : added) {
    ASSERT_EQ(receipts.size(), static_cast<std::size_t>(kEach));
    for (const Receipt& receipt : receipts) {
      ids.insert(receipt.id);
      std::optional<Receipt> found = store_->Find(receipt.id, MustRead());
      ASSERT_TRUE(found) << receipt.id;
      EXPECT_EQ(found->Lines(), receipt.Lines());
      EXPECT_EQ(found->reference, receipt.reference);
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
  std::int64_t total = 0;
  store_->List({}, 0, 1, total, MustRead());
  EXPECT_EQ(total, kThreads * kEach);
}

// A new SQLite store in a folder of its own.
struct NewSqliteStore {
  TemporaryFolder folder;
  std::string path = folder.path() + "/r.sqlite";
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
};

TEST(ReceiptStore, CreatesItsSchemaAndRefusesANewerOne) {
  NewSqliteStore created;
  ASSERT_NE(created.store, nullptr) << created.error;
  Receipt receipt = MakeReceipt("", {"x"});
  ASSERT_TRUE(created.store->Add(receipt, created.error));
  created.store.reset();
  const std::string& path = created.path;
  std::string error;
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  ASSERT_EQ(sqlite3_exec(database, "PRAGMA user_version = 8", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(database);

  EXPECT_EQ(ReceiptStore::Open(path, error), nullptr);
  EXPECT_NE(error.find("schema version 8"), std::string::npos) << error;
  EXPECT_EQ(ReceiptStore::Open(created.folder.path() + "/no/such/folder/r.sqlite", error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Runs the statements on the SQLite file at path; false when one fails.
bool ExecuteOnFile(const std::string& path, const char* sql) {
  sqlite3* database = nullptr;
  const bool done = sqlite3_open(path.c_str(), &database) == SQLITE_OK &&
                    sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(database);
  return done;
}

// A store whose version is this program's must have this program's tables, all and only those.
TEST(ReceiptStore, RefusesAStoreOfItsVersionWithATableMissingOrAnother) {
  const testing_support::TextVerdictCase cases[] = {
      {"SELECT 1", true},
      {"CREATE INDEX receipt_by_status ON receipt(status)", true},
      {"DROP TABLE licence", false},
      {"DROP TABLE receipt_line", false},
      {"CREATE TABLE notes (x)", false},
      {"CREATE TABLE receipt_old AS SELECT * FROM receipt", false},
      {"ALTER TABLE licence RENAME TO licences", false},
  };
  for (const auto& c : cases) {
    TemporaryFolder folder;
    const std::string path = folder.path() + "/r.sqlite";
    std::string error;
    ASSERT_NE(ReceiptStore::Open(path, error), nullptr) << error;
    ASSERT_TRUE(ExecuteOnFile(path, c.given)) << c.given;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    EXPECT_EQ(store != nullptr, c.accepted) << c.given << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find("tables are not the ones"), std::string::npos)
          << c.given << ": " << error;
    }
  }
}

// Issuing licences one after another keeps the write-ahead log small: each commit leaves no
// statement open, so that SQLite's checkpoints can take the log back to its start (it does so
// every thousand pages, 4 MB). A statement left open would hold the log at its first frame, and
// 2,000 licences would make it grow past 20 MB.
TEST(ReceiptStore, WriteAheadLogStaysSmallWhileLicencesAreIssued) {
  NewSqliteStore created;
  ASSERT_NE(created.store, nullptr) << created.error;
  const std::string& path = created.path;
  ReceiptStore* store = created.store.get();
  std::string error;
  std::vector<std::int64_t> receipt_ids;
  for (int i = 0; i < 20; ++i) {
    Receipt receipt = MakeReceipt("R-" + std::to_string(i), {"line " + std::to_string(i)});
    ASSERT_TRUE(store->Add(receipt, error)) << error;
    receipt_ids.push_back(receipt.id);
  }
  constexpr int kLicences = 2000;
  for (int i = 0; i < kLicences; ++i) {
    IssuedLicence licence;
    licence.receipt_id = receipt_ids[i % receipt_ids.size()];
    licence.serial = static_cast<std::uint32_t>(1000 + i);
    licence.product = "Sample";
    licence.issued = "2026-12-14";
    licence.expires = "2027-12-31";
    licence.features = 5;
    licence.text = "MDL1-" + std::string(400, static_cast<char>('A' + i % 26));
    licence.key_id = 4660;
    ASSERT_TRUE(store->AddLicence(licence, error)) << i << ": " << error;
  }
  std::int64_t total = 0;
  const std::vector<Receipt> listed = store->List({}, 0, 1, total, MustRead());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].licences.size(), static_cast<std::size_t>(kLicences / receipt_ids.size()));
  struct stat journal = {};
  ASSERT_EQ(stat((path + "-wal").c_str(), &journal), 0);
  std::printf("the write-ahead log is %lld bytes after %d licences\n",
              static_cast<long long>(journal.st_size), kLicences);
  constexpr off_t kMaxJournalBytes = 6 * 1024 * 1024;
  EXPECT_LT(journal.st_size, kMaxJournalBytes) << "the log is " << journal.st_size << " bytes";
}

}  // namespace
}  // namespace machinedata::store

namespace machinedata::store {
namespace {

// After "?" a store's address gives only settings known to be harmless; a libpq keyword string
// is no file name. Neither is repeated in the reason, and no file is made.
TEST(StoreAddress, RefusesUnsafeSettingsAndKeywordStrings) {
  std::string error;
  for (const std::string& address :
       {"postgresql://shop@127.0.0.1:1/receipts?sslpassword=hunter2"s,
        "postgresql://shop@127.0.0.1:1/receipts?sslmode=require&options=-csearch_path%3Dhunter2"s,
        "postgres://shop@127.0.0.1:1/receipts?connect_timeout=5&service=hunter2"s,
        "postgresql://shop@127.0.0.1:1/receipts?hunter2"s,
        "postgresql://shop@127.0.0.1:1/receipts?sslmode=disable&%73slpassword=hunter2"s}) {
    EXPECT_EQ(ReceiptStore::Open(address, error), nullptr) << address;
    EXPECT_NE(error.find("not taken"), std::string::npos) << address << ": " << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_EQ(error.find("shop"), std::string::npos) << error;
  }
  for (const std::string& keywords :
       {"host=127.0.0.1 password=hunter2 dbname=receipts"s, " dbname = receipts"s}) {
    EXPECT_EQ(ReceiptStore::Open(keywords, error), nullptr) << keywords;
    EXPECT_NE(error.find("not taken"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(keywords)) << keywords;
    std::filesystem::remove(keywords);
  }
  TemporaryFolder folder;
  EXPECT_NE(ReceiptStore::Open(folder.path() + "/a=b.sqlite", error), nullptr) << error;
}

// Harmless settings are taken; a database that cannot be opened is not named by its address.
TEST(PostgresStore, TakesHarmlessSettingsAndKeepsItsAddressOutOfErrors) {
  TestDatabase database;
  const std::string address = database.address();
  const char joiner = address.find('?') == std::string::npos ? '?' : '&';
  std::string error;
  EXPECT_NE(
      ReceiptStore::Open(
          address + joiner + "sslmode=disable&connect_timeout=5&application_name=pasteline", error),
      nullptr)
      << error;
  const std::string base = std::getenv("PASTELINE_TEST_POSTGRES_BASE");
  EXPECT_EQ(ReceiptStore::Open(base + "no_such_database", error), nullptr);
  EXPECT_EQ(error.find(base), std::string::npos) << error;
}

TEST(PostgresStore, CreatesItsSchemaAndRefusesANewerOneOrAPassword) {
  TestDatabase database;
  std::string error;
  {
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error);
    ASSERT_NE(store, nullptr) << error;
    Receipt receipt = MakeReceipt("", {"x"});
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  // Opened again, the same schema is kept, and so is what it holds.
  {
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->Find(1, MustRead()));
  }
  ASSERT_EQ(testing_support::AdministerPostgres("UPDATE pasteline_schema SET version = 8",
                                                database.name()),
            "");
  EXPECT_EQ(ReceiptStore::Open(database.address(), error), nullptr);
  EXPECT_NE(error.find("schema version 8"), std::string::npos) << error;

  const std::string base = std::getenv("PASTELINE_TEST_POSTGRES_BASE");
  const std::string with_password =
      base.substr(0, base.find('@')) + ":secret" + base.substr(base.find('@')) + database.name();
  for (const std::string& address : {with_password, database.address() + "?password=secret",
                                     "postgres://u:p@127.0.0.1:1/" + database.name()}) {
    EXPECT_EQ(ReceiptStore::Open(address, error), nullptr) << address;
    EXPECT_NE(error.find("carries a password"), std::string::npos) << address << ": " << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  EXPECT_EQ(ReceiptStore::Open(base + "no_such_database", error), nullptr);
  EXPECT_NE(error.find("cannot open the store"), std::string::npos) << error;
}

// Two servers' stores on one database: ids from one sequence, the same list in the same order.
TEST(PostgresStore, StoresOnOneDatabaseShareIdsAndOrder) {
  TestDatabase database;
  std::string error;
  std::unique_ptr<ReceiptStore> stores[2];
  for (auto& store : stores) {
    store = ReceiptStore::Open(database.address(), error, 2);
    ASSERT_NE(store, nullptr) << error;
  }
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::int64_t> ids[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Receipt receipt = MakeReceipt("", {"line " + std::to_string(t * 100 + i)});
        std::string why;
        if (stores[(t + i) % 2]->Add(receipt, why)) ids[t].push_back(receipt.id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::int64_t> unique;
  for (const auto& added : ids) {
    EXPECT_EQ(added.size(), static_cast<std::size_t>(kEach));
    unique.insert(added.begin(), added.end());
  }
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<std::int64_t> listed[2];
  for (int s = 0; s < 2; ++s) {
    std::int64_t total = 0;
    for (const Receipt& receipt : stores[s]->List({}, 0, 1000, total, MustRead())) {
      listed[s].push_back(receipt.id);
    }
    EXPECT_EQ(total, kThreads * kEach);
  }
  EXPECT_EQ(listed[0], listed[1]);
  EXPECT_EQ(std::set<std::int64_t>(listed[0].begin(), listed[0].end()), unique);
}

// Receipts that arrive together are committed together; one the database refuses (a reference
// that is not UTF-8) is refused alone, and the others of its batch are stored.
TEST(PostgresStore, OneRefusedReceiptLeavesTheOthersOfItsBatchIn) {
  TestDatabase database;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error);
  ASSERT_NE(store, nullptr) << error;
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::atomic<int> stored{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Receipt receipt = MakeReceipt(t == 0 ? "\xff\xfe" : "ok", {"line " + std::to_string(i)});
        std::string why;
        if (store->Add(receipt, why)) {
          EXPECT_GT(receipt.id, 0);
          ++stored;
        } else {
          EXPECT_EQ(receipt.id, 0);
          EXPECT_NE(why, "");
          ++refused;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused, kEach);
  EXPECT_EQ(stored, (kThreads - 1) * kEach);
  std::int64_t total = 0;
  store->List({}, 0, 1, total, MustRead());
  EXPECT_EQ(total, (kThreads - 1) * kEach);
}

// The database stopped and started under an open store: while it is away the store says so and
// takes nothing; once it is back the lost connections are made again, and nothing stored is lost.
TEST(PostgresStore, RidesOutARestartOfTheDatabase) {
  TestDatabase database;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error, 2);
  ASSERT_NE(store, nullptr) << error;
  Receipt before = MakeReceipt("before", {"line 1"});
  ASSERT_TRUE(store->Add(before, error)) << error;
  std::string reason;
  EXPECT_TRUE(store->Available(reason)) << reason;

  ASSERT_TRUE(testing_support::StopTestPostgres());
  Receipt during = MakeReceipt("during", {"line 2"});
  EXPECT_FALSE(store->Add(during, error));
  EXPECT_EQ(during.id, 0);
  EXPECT_FALSE(store->Available(reason));
  EXPECT_NE(reason.find("away"), std::string::npos) << reason;
  ASSERT_TRUE(testing_support::StartTestPostgres());

  // The pause after a failed connection passes before the next try.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Receipt after = MakeReceipt("after", {"line 3"});
  ASSERT_TRUE(store->Add(after, error)) << error;
  EXPECT_TRUE(store->Available(reason)) << reason;
  std::int64_t total = 0;
  std::vector<std::string> references;
  for (const Receipt& receipt : store->List({}, 0, 10, total, MustRead())) {
    references.push_back(receipt.reference);
  }
  EXPECT_EQ(references, (std::vector<std::string>{"after", "before"}));
  std::optional<Receipt> found = store->Find(before.id, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, before.text);

  // Restarted between two uses, unnoticed: the connection is found lost on the next statement,
  // made again and the statement retried, for a query and for a commit alike.
  std::unique_ptr<ReceiptStore> single = ReceiptStore::Open(database.address(), error, 1);
  ASSERT_NE(single, nullptr) << error;
  ASSERT_TRUE(testing_support::StopTestPostgres() && testing_support::StartTestPostgres());
  EXPECT_TRUE(single->Available(reason)) << reason;
  ASSERT_TRUE(testing_support::StopTestPostgres() && testing_support::StartTestPostgres());
  Receipt again = MakeReceipt("again", {"line 4"});
  EXPECT_TRUE(single->Add(again, error)) << error;
  EXPECT_TRUE(store->Find(again.id, MustRead()));
}

}  // namespace
}  // namespace machinedata::store
