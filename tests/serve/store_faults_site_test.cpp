// The website when its store misbehaves: a damaged store's reads answered 503 with their reason on
// every vendor page, JSON and CSV, never as an empty answer; a store deleted under `pasteline
// serve`, and a full disk, told by the health check and refused with Retry-After, the log saying
// why once and counting the repeats.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "business/log_lines.h"
#include "schema_pages.h"
#include "serve_process.h"
#include "serve_test_support.h"
#include "small_disk.h"
#include "store/entitlement_store.h"
#include "temporary_folder.h"
#include "test_helpers.h"
#include "vendor_client.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const char kVendorPassword[] = "a store that misbehaves";

// A store of a few receipts and an entitlement whose pages but its schema's are zeroed: it passes
// the start-up checks, and its reads fail.
void MakeDamagedStore(const std::string& path) {
  {
    std::string error;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    for (int i = 0; i < 30; ++i) {
      Receipt receipt;
      receipt.reference = "order " + std::to_string(i);
      receipt.client_address = "127.0.0.1";
      receipt.readings = ReadingsOf({kOtherLine});
      receipt.text = PastedText(kOtherLine);
      ASSERT_TRUE(store->Add(receipt, error)) << error;
    }
    store::Entitlement entitlement;
    entitlement.product = "Product";
    entitlement.seats = 1;
    ASSERT_TRUE(store::EntitlementStore(*store).Create(entitlement, std::string(32, 'k'), error));
  }
  ASSERT_TRUE(testing_support::ZeroPagesButTheSchema(path));
}

TEST(DamagedStoreSite, EveryVendorReadAnswers503WithItsReason) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/damaged.sqlite";
  ASSERT_NO_FATAL_FAILURE(MakeDamagedStore(path));
  RunningWebsite site(path, IssuingOptions(folder.path() + "/vendor", kVendorPassword));
  ASSERT_TRUE(site.ok());
  httplib::Client client = VendorClient(site.port(), kVendorPassword);
  struct Case {
    const char* path;
    bool json;
  };
  for (const Case& read : {
           Case{"/vendor/received", false},
           Case{"/vendor/received?reference=order%201", false},
           Case{"/vendor/received.csv", false},
           Case{"/vendor/received/1", false},
           Case{"/api/vendor/received", true},
           Case{"/api/vendor/received/1", true},
           Case{"/api/vendor/received/1/licence", true},
           Case{"/vendor/entitlements", false},
           Case{"/vendor/entitlements.csv", false},
           Case{"/vendor/entitlements/1", false},
           Case{"/api/vendor/entitlements", true},
           Case{"/api/vendor/entitlements/1", true},
       }) {
    SCOPED_TRACE(read.path);
    const httplib::Result answer = client.Get(read.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503) << answer->body.substr(0, 300);
    EXPECT_TRUE(answer->has_header("Retry-After"));
    if (read.json) {
      EXPECT_TRUE(Contains(answer->body, "\"store_unavailable\"")) << answer->body;
      EXPECT_TRUE(Contains(answer->body,
                           "the store could not be read: database disk image is "
                           "malformed"))
          << answer->body;
    }
  }
  // The customer's private link: the store that cannot be read is not "not found".
  const httplib::Result link = site.Client().Get("/r/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->status, 503);
}

// The lines of the log on standard error that contain the text.
int LinesWith(const std::string& log, const std::string& text) {
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> ServeArguments(const std::string& store) {
  return {"--listen", "127.0.0.1:0", "--store", store, "--max-receipts-per-minute", "0"};
}

// A client whose long timeout only stops a test that would hang.
httplib::Client PatientClient(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  return client;
}

httplib::Result PostReceipt(httplib::Client& client) {
  return client.Post("/api/received", PastedText(kOtherLine), "text/plain");
}

void ExpectRefusedWithRetry(const httplib::Result& answer) {
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503) << answer->body;
  EXPECT_TRUE(answer->has_header("Retry-After"));
}

// A store deleted under `pasteline serve` takes no receipt: each is refused, the health check says
// so, and the log says why once for 30 refusals.
TEST(StoreFaultServe, DeletedStoreIsRefusedToldAndLoggedOnce) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/received.sqlite";
  ServeProcess server(ServeArguments(path));
  ASSERT_GT(server.port(), 0) << server.Errors();
  httplib::Client client = PatientClient(server.port());
  const httplib::Result stored = PostReceipt(client);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201);

  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  for (int i = 0; i < 30; ++i) ExpectRefusedWithRetry(PostReceipt(client));
  const httplib::Result health = client.Get("/healthz");
  ExpectRefusedWithRetry(health);
  EXPECT_TRUE(Contains(health->body, "the store's file was deleted while it was open"))
      << health->body;
  EXPECT_FALSE(Contains(health->body, path)) << health->body;  // the path is the operator's

  EXPECT_EQ(server.End(SIGTERM), 0);
  const std::string log = server.Errors();
  const std::string refusal =
      "a receipt could not be stored: the store's file was deleted while it was open: " + path;
  EXPECT_EQ(LinesWith(log, refusal), 2) << log;  // the line, and its count as the server stops
  EXPECT_EQ(LinesWith(log, refusal + "; its receipts are refused until pasteline serve is started "
                                     "again ... and 29 more like it in the last minute"),
            1)
      << log;
  EXPECT_FALSE(std::filesystem::exists(path));
}

// On a full disk every receipt is refused and the health check says so without a write of its
// own; once there is room, the next receipt is stored and the health check is 200 again.
TEST(StoreFaultServe, FullDiskIsToldByTheHealthCheckUntilAWriteSucceeds) {
  TemporaryFolder folder;
  SmallDisk disk(folder.path());
  ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs on " << folder.path();
  const std::string path = folder.path() + "/received.sqlite";
  ServeProcess server(ServeArguments(path));
  ASSERT_GT(server.port(), 0) << server.Errors();
  httplib::Client client = PatientClient(server.port());
  ASSERT_TRUE(PostReceipt(client));
  const httplib::Result healthy = client.Get("/healthz");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);

  disk.Fill();
  int refused = 0;
  for (int i = 0; i < 200 && refused < 20; ++i) {
    const httplib::Result answer = PostReceipt(client);
    ASSERT_TRUE(answer);
    if (answer->status == 503) ++refused;
  }
  EXPECT_EQ(refused, 20);
  for (int check = 0; check < 3; ++check) {
    const httplib::Result full = client.Get("/healthz");
    ExpectRefusedWithRetry(full);
    EXPECT_TRUE(Contains(full->body, "its last write failed")) << full->body;
  }

  disk.Free();
  const httplib::Result after = PostReceipt(client);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 201) << after->body;
  const httplib::Result again = client.Get("/healthz");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(server.End(SIGTERM), 0);
  const std::string log = server.Errors();
  // Each once, and its repeats counted as the server stops: 19 refusals, 2 health checks.
  EXPECT_EQ(LinesWith(log, "a receipt could not be stored: the disk is full"), 2) << log;
  EXPECT_EQ(LinesWith(log, "... and 19 more like it"), 1) << log;
  EXPECT_EQ(LinesWith(log, "the store is unavailable: its last write failed"), 2) << log;
  EXPECT_EQ(LinesWith(log, "... and 2 more like it"), 1) << log;
}

// Repeats of a line within the window are counted, and told with the first line after it.
TEST(LogLines, RepeatsAreCountedAndToldOnceTheWindowIsOver) {
  std::vector<std::string> written;
  LogLines log([&written](const std::string& line) { written.push_back(line); },
               std::chrono::seconds(60));
  const auto start = LogLines::Clock::time_point() + std::chrono::hours(1);
  for (int i = 0; i < 1201; ++i) log.Write("disk full", start + std::chrono::milliseconds(i * 10));
  log.Write("other", start + std::chrono::seconds(30));
  EXPECT_EQ(written, (std::vector<std::string>{"disk full", "other"}));
  log.Write("disk full", start + std::chrono::seconds(61));
  EXPECT_EQ(written, (std::vector<std::string>{
                         "disk full", "other",
                         "disk full ... and 1,200 more like it in the last minute", "disk full"}));
  log.Write("disk full", start + std::chrono::seconds(62));
  log.TellAll();
  EXPECT_EQ(written.back(), "disk full ... and 1 more like it in the last minute");
  EXPECT_EQ(written.size(), 5u);
  EXPECT_EQ(WithThousands(1234567), "1,234,567");
  EXPECT_EQ(WithThousands(999), "999");
}

}  // namespace
}  // namespace machinedata::serve
