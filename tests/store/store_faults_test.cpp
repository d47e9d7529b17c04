// The SQLite store when its file or its disk misbehaves: a store deleted or replaced under it, a
// full disk and a read-only file system (on a small tmpfs the test mounts), damaged pages, and a
// database that is not ours, which must keep every byte.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "schema_pages.h"
#include "small_disk.h"
#include "small_receipt.h"
#include "store/entitlement_store.h"
#include "store/receipt_store.h"
#include "temporary_folder.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using testing_support::MustRead;
using testing_support::RunCommand;
using testing_support::SmallDisk;
using testing_support::TemporaryFolder;

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::int64_t ReceiptCount(const std::string& path) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
  EXPECT_NE(store, nullptr) << error;
  std::int64_t total = -1;
  if (store) store->List({}, 0, 1, total, MustRead());
  return total;
}

// A store deleted, or replaced by another store, while it is open: no write is taken, the reason
// says which, the health check tells, and the file now at the path is left as it is.
TEST(SqliteStoreFile, DeletedOrReplacedUnderAnOpenStoreTakesNoWrite) {
  struct Case {
    const char* name;
    bool replaced;
  };
  for (const Case& fault : {Case{"deleted", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(fault.name);
    TemporaryFolder folder;
    const std::string path = folder.path() + "/received.sqlite";
    std::string error;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    Receipt first = SmallReceipt("first");
    ASSERT_TRUE(store->Add(first, error)) << error;

    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    if (fault.replaced) {
      const std::string other = folder.path() + "/other.sqlite";
      std::unique_ptr<ReceiptStore> made = ReceiptStore::Open(other, error);
      ASSERT_NE(made, nullptr) << error;
      Receipt theirs = SmallReceipt("theirs");
      ASSERT_TRUE(made->Add(theirs, error)) << error;
      made.reset();
      std::filesystem::rename(other, path);
    }

    Receipt later = SmallReceipt("later");
    EXPECT_FALSE(store->Add(later, error));
    EXPECT_EQ(later.id, 0);
    EXPECT_NE(error.find(std::string("was ") + fault.name + " while it was open"),
              std::string::npos)
        << error;
    std::string reason;
    EXPECT_FALSE(store->Healthy(reason));
    EXPECT_NE(reason.find(fault.name), std::string::npos) << reason;
    EXPECT_FALSE(store->Available(reason));
    std::string read_error;
    EXPECT_FALSE(store->Find(first.id, read_error));
    EXPECT_NE(read_error.find(fault.name), std::string::npos) << read_error;
    store.reset();

    // Nothing went into the file at the path: none, or the other store with its one receipt.
    if (fault.replaced) {
      EXPECT_EQ(ReceiptCount(path), 1);
    } else {
      EXPECT_FALSE(Exists(path));
    }
  }
}

// A database of another program's is refused before anything in it changes: every byte stays,
// and no journal is left beside it; `pasteline serve` exits with 1.
TEST(SqliteStoreFile, ForeignDatabaseKeepsEveryByte) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/foreign.sqlite";
  sqlite3* made = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &made), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(made, "CREATE TABLE foo (a INTEGER); INSERT INTO foo VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(made);
  const std::string before = FileBytes(path);
  ASSERT_GT(before.size(), 100u);

  std::string error;
  EXPECT_EQ(ReceiptStore::Open(path, error), nullptr);
  EXPECT_NE(error.find("it has a table foo"), std::string::npos) << error;
  const testing_support::ToolRun served =
      RunCommand("timeout 30 " + std::string(PASTELINE_PATH) +
                 " serve --listen 127.0.0.1:0 --store '" + path + "' 2>&1");
  EXPECT_EQ(served.status, 1) << served.output;

  EXPECT_EQ(FileBytes(path), before);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(Exists(path + suffix));
}

// A store whose pages but its schema's are zeroed passes the start-up checks, and then every read
// of it fails with the reason: none gives an empty list or "not found".
TEST(SqliteStoreFile, ZeroedPagesAreReadErrorsNotEmptyAnswers) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/damaged.sqlite";
  std::string error;
  {
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    for (int i = 0; i < 40; ++i) {
      Receipt receipt = SmallReceipt("r" + std::to_string(i));
      ASSERT_TRUE(store->Add(receipt, error)) << error;
    }
    Entitlement entitlement;
    entitlement.product = "Product";
    entitlement.seats = 1;
    ASSERT_TRUE(EntitlementStore(*store).Create(entitlement, std::string(32, 'k'), error)) << error;
  }
  ASSERT_TRUE(testing_support::ZeroPagesButTheSchema(path));

  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
  ASSERT_NE(store, nullptr) << error;
  std::int64_t total = 0;
  std::string read_error;
  EXPECT_TRUE(store->List({}, 0, 10, total, read_error).empty());
  EXPECT_NE(read_error.find("malformed"), std::string::npos) << read_error;
  read_error.clear();
  EXPECT_FALSE(store->Find(1, read_error));
  EXPECT_NE(read_error, "");
  read_error.clear();
  EXPECT_FALSE(store->FindByPrivateLink(std::string(32, 'x'), read_error));
  EXPECT_NE(read_error, "");
  Receipt receipt = SmallReceipt("r1");
  receipt.id = 2;
  PreviousBasis basis;
  read_error.clear();
  EXPECT_FALSE(store->Previous(receipt, basis, read_error));
  EXPECT_NE(read_error, "");
  EntitlementStore entitlements(*store);
  read_error.clear();
  EXPECT_TRUE(entitlements.List("", 0, 10, total, read_error).empty());
  EXPECT_NE(read_error, "");
  read_error.clear();
  EXPECT_FALSE(entitlements.Find(1, read_error));
  EXPECT_NE(read_error, "");
  read_error.clear();
  EXPECT_TRUE(entitlements.Activations(1, read_error).empty());
  EXPECT_NE(read_error, "");
  // The damage is what the health check tells, without a write of its own.
  std::string reason;
  EXPECT_FALSE(store->Healthy(reason));
}

// A full disk: the writes fail and say why, the health check tells until a write succeeds again,
// and nothing acknowledged is lost; a store opened on a full disk or a read-only file system says
// so.
TEST(SqliteStoreDisk, FullOrReadOnlyDiskIsToldAndOutlived) {
  TemporaryFolder folder;
  SmallDisk disk(folder.path());
  ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs on " << folder.path();
  const std::string path = folder.path() + "/received.sqlite";
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
  ASSERT_NE(store, nullptr) << error;
  int acknowledged = 0;
  std::string reason;
  Receipt before = SmallReceipt("before");
  ASSERT_TRUE(store->Add(before, error)) << error;
  ++acknowledged;
  EXPECT_TRUE(store->Healthy(reason)) << reason;

  disk.Fill();
  bool refused = false;
  for (int i = 0; i < 200 && !refused; ++i) {
    Receipt during = SmallReceipt("during " + std::to_string(i));
    refused = !store->Add(during, error);
    if (!refused) ++acknowledged;
  }
  ASSERT_TRUE(refused) << "the store took 200 receipts on a full disk";
  EXPECT_NE(error.find("the disk is full"), std::string::npos) << error;
  EXPECT_FALSE(store->Healthy(reason));
  EXPECT_NE(reason.find("last write failed: the disk is full"), std::string::npos) << reason;
  EXPECT_TRUE(store->Available(reason)) << reason;  // it can still be read

  disk.Free();
  Receipt after = SmallReceipt("after");
  ASSERT_TRUE(store->Add(after, error)) << error;
  ++acknowledged;
  EXPECT_TRUE(store->Healthy(reason)) << reason;
  std::int64_t total = 0;
  store->List({}, 0, 1, total, MustRead());
  EXPECT_EQ(total, acknowledged);
  store.reset();

  struct Case {
    const char* name;
    const char* said;
  };
  for (const Case& fault : {Case{"full", "the disk is full"}, Case{"read-only", "read-only"}}) {
    SCOPED_TRACE(fault.name);
    const bool full = std::string(fault.name) == "full";
    const std::string opened = full ? folder.path() + "/new.sqlite" : path;
    if (full) {
      disk.Fill();
    } else {
      disk.Free();
      ASSERT_TRUE(disk.Remount(true));
    }
    EXPECT_EQ(ReceiptStore::Open(opened, error), nullptr);
    EXPECT_NE(error.find(fault.said), std::string::npos) << error;
    EXPECT_EQ(error.find("disk I/O error"), std::string::npos) << error;
  }
  ASSERT_TRUE(disk.Remount(false));
  EXPECT_EQ(ReceiptCount(path), acknowledged);
}

}  // namespace
}  // namespace machinedata::store
