// The receipt store: what goes in comes back byte for byte, newest first, filtered and paged; the
// previous receipt of a customer; the schema's version.
#include "serve/receipt_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using testing_support::TemporaryFolder;
using namespace std::string_literals;

class ReceiptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = ReceiptStore::Open(path_, error);
    ASSERT_NE(store_, nullptr) << error;
  }
  TemporaryFolder folder_;
  // Built from folder_, so it must be declared after it. store_ comes last and is destroyed first,
  // which closes the file before the folder object goes.
  std::string path_ = folder_.path() + "/r.sqlite";
  std::unique_ptr<ReceiptStore> store_;
};

// The status follows from the number of lines: one is decoded, any other number ambiguous.
Receipt MakeReceipt(const std::string& reference, std::vector<std::string> lines) {
  Receipt receipt;
  receipt.reference = reference;
  receipt.client_address = "127.0.0.1";
  receipt.status = lines.size() == 1 ? DecodeStatus::kDecoded : DecodeStatus::kAmbiguous;
  receipt.readings = ReadingsOf(lines);
  // The s suffix keeps the length, so the zero byte and what follows it stay in the text; a plain
  // C string would end after \x9b.
  receipt.text = "#x\xc5\x9b\x00\x01\xff text as received#"s;
  return receipt;
}

TEST_F(ReceiptStoreTest, KeepsWhatItIsGivenByteForByte) {
  std::string error;
  ReceiptStore* store = store_.get();
  // An adapter field's NUL and leftover bytes stay in the line.
  const std::string line = "00-1A|0|2|586|6|10|601|1|2|-817|10.0.0.1\0\xfe.5|"s;
  // The two readings differ only in a last character behind the NUL, so a store that cut lines
  // there would return them as equal.
  Receipt receipt = MakeReceipt("Zamówienie 7", {line, line + "1"});
  ASSERT_TRUE(store->Add(receipt, error)) << error;
  // Add fills in the id and the time of the receipt it is given, so the checks read them from the
  // same object.
  EXPECT_EQ(receipt.id, 1);
  EXPECT_EQ(receipt.received_at.size(), 20u) << receipt.received_at;  // 2026-12-13T21:42:21Z
  EXPECT_EQ(receipt.received_at.back(), 'Z');

  std::optional<Receipt> found = store->Find(1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, receipt.text);
  EXPECT_EQ(found->Lines(), receipt.Lines());
  EXPECT_EQ(found->reference, "Zamówienie 7");
  EXPECT_EQ(found->status, DecodeStatus::kAmbiguous);
  EXPECT_EQ(found->received_at, receipt.received_at);
  EXPECT_FALSE(store->Find(2));
}

TEST_F(ReceiptStoreTest, ListsNewestFirstFilteredAndPaged) {
  std::string error;
  ReceiptStore* store = store_.get();
  // Both lines are alike except for the hardware address before the first bar, so only that can
  // decide what the address filter finds.
  const std::string a = "0A-0B|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string b = "0C-0D|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  for (int i = 1; i <= 7; ++i) {
    Receipt receipt = MakeReceipt(i % 2 ? "odd" : "even", {i <= 3 ? a : b});
    // Receipts 1 to 3 hold a and 4 to 6 hold b; with both in 7, address 0A-0B finds 7, 3, 2 and 1,
    // although a is only the second reading there.
    if (i == 7) receipt.readings = ReadingsOf({b, a});  // an ambiguous text with both addresses
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  // The total counts everything the filter matches, whatever the page: offset 2 and limit 3 give
  // ids 5, 4, 3 but a total of 7. Two filters must both match, an address must match whole ("0A"
  // finds nothing), and a reference with SQL in it is compared as plain text.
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
    // Starts at a value no case expects, so that a total List never set would show.
    std::int64_t total = -1;
    std::vector<std::int64_t> ids;
    for (const Receipt& receipt : store->List(c.filter, c.offset, c.limit, total)) {
      ids.push_back(receipt.id);
    }
    EXPECT_EQ(total, c.total) << c.filter.reference << "/" << c.filter.hardware_address;
    EXPECT_EQ(ids, c.ids) << c.filter.reference << "/" << c.filter.hardware_address;
  }
}

TEST_F(ReceiptStoreTest, PreviousBySameReferenceOrElseSameHardwareAddress) {
  std::string error;
  ReceiptStore* store = store_.get();
  const std::string a = "0A-0B|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string b = "0C-0D|0|2|586|6|10|601|1|2|1|10.0.0.1|10.0.0.9";
  const std::string none = "|0|2|586|6|10|601|1|2|1||";
  // The store is new, so a receipt's id is its place in this list, counted from 1.
  const std::vector<std::pair<std::string, std::string>> added = {
      {"R1", a}, {"", b}, {"R1", b}, {"", a}, {"", none}, {"", none}, {"R2", a}, {"", b}};
  for (const auto& [reference, line] : added) {
    Receipt receipt = MakeReceipt(reference, {line});
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  // A receipt with a reference is compared by reference alone: 7 finds nothing under R2, although
  // 1 and 4 share its address. The basis is expected even when no previous receipt exists.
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
    std::optional<Receipt> receipt = store->Find(c.id);
    ASSERT_TRUE(receipt);
    PreviousBasis basis = PreviousBasis::kReference;
    std::optional<Receipt> previous = store->Previous(*receipt, basis);
    EXPECT_EQ(previous ? previous->id : 0, c.previous) << c.id;
    EXPECT_EQ(basis, c.basis) << c.id;
  }
}

// Receipts added from many threads at once are committed together: each gets its own id and
// keeps its own line.
TEST_F(ReceiptStoreTest, AddsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  // One list for each thread, all made beforehand, so the threads need no lock between them.
  std::vector<std::vector<Receipt>> added(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Receipt receipt =
            MakeReceipt("T" + std::to_string(t), {"line " + std::to_string(t * 1000 + i)});
        std::string error;
        // A failed Add leaves the thread's list short, which the size check after the join
        // reports.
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
      std::optional<Receipt> found = store_->Find(receipt.id);
      ASSERT_TRUE(found) << receipt.id;
      EXPECT_EQ(found->Lines(), receipt.Lines());
      EXPECT_EQ(found->reference, receipt.reference);
    }
  }
  // 8 threads with 40 receipts each: 320 different ids, so none was given twice.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
  std::int64_t total = 0;
  // A limit of 1 is enough, since the total does not depend on the page.
  store_->List({}, 0, 1, total);
  EXPECT_EQ(total, kThreads * kEach);
}

TEST(ReceiptStore, CreatesItsSchemaAndRefusesANewerOne) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/r.sqlite";
  std::string error;
  {
    // The block closes the store, so that the file is then opened by a connection of the test's
    // own.
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    Receipt receipt = MakeReceipt("", {"x"});
    ASSERT_TRUE(store->Add(receipt, error));
  }
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  // WAL mode is recorded in the database file, so a separate connection sees what the store chose.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  // A statement must be finalized before its connection can be closed.
  sqlite3_finalize(statement);
  // Marks the file as one written under a later schema; Open must then refuse it and name the
  // version it found.
  ASSERT_EQ(sqlite3_exec(database, "PRAGMA user_version = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(database);

  EXPECT_EQ(ReceiptStore::Open(path, error), nullptr);
  EXPECT_NE(error.find("schema version 2"), std::string::npos) << error;
  // SQLite creates a missing file but not missing folders, so opening fails here.
  EXPECT_EQ(ReceiptStore::Open(folder.path() + "/no/such/folder/r.sqlite", error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace machinedata::serve
