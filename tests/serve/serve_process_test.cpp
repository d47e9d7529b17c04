// `pasteline serve` as a process: what it prints, the warning for plain HTTP beyond this machine,
// a clean stop on SIGTERM that finishes the request in flight, no acknowledged receipt lost when
// it is killed in the middle of a load, and its memory while it exports a large store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "business/private_links.h"
#include "serve_process.h"
#include "serve_test_support.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

TEST(ServeProcess, StopsOnSigtermAfterTheRequestInFlight) {
  TemporaryFolder folder;
  const std::string store = folder.path() + "/received.sqlite";
  ServeProcess server({"--listen", "127.0.0.1:0", "--store", store});
  ASSERT_GT(server.port(), 0) << server.first_line();
  EXPECT_NE(server.first_line().find("serving http://127.0.0.1:"), std::string::npos);

  // Half a request is in flight when the signal comes; its answer still arrives.
  const std::string text = PastedText(kExampleLine);
  const std::string head =
      "POST /api/received HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(text.size()) + "\r\n\r\n";
  const int socket_fd = ConnectToLoopback(server.port());
  ASSERT_GE(socket_fd, 0);
  const std::string first_part = head + text.substr(0, 10);
  ASSERT_EQ(send(socket_fd, first_part.data(), first_part.size(), 0),
            static_cast<ssize_t>(first_part.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread stop([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.End(SIGTERM), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string rest = text.substr(10);
  ASSERT_EQ(send(socket_fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
  std::string answer;
  char chunk[1024];
  ssize_t got;
  while ((got = recv(socket_fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, got);
  close(socket_fd);
  stop.join();
  EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
  EXPECT_NE(server.RestOfOutput().find("stopped"), std::string::npos);

  std::string error;
  std::unique_ptr<ReceiptStore> reopened = ReceiptStore::Open(store, error);
  ASSERT_NE(reopened, nullptr) << error;
  std::optional<Receipt> receipt = reopened->Find(1, MustRead());
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->Lines(), std::vector<std::string>{kExampleLine});
  // The command line lists the store.
  const testing_support::ToolRun run = testing_support::RunCommand(
      std::string(PASTELINE_PATH) + " received --json --store '" + store + "'");
  EXPECT_EQ(run.status, 0);
  const std::string& listed = run.output;
  EXPECT_EQ(
      listed.rfind("{\"total\": 1, \"page\": 1, \"page_size\": 1, \"receipts\": [{\"id\": 1, ", 0),
      0u)
      << listed;
  EXPECT_NE(listed.find("\"line\": \"" + kExampleLine + "\""), std::string::npos) << listed;
}

TEST(ServeProcess, WarnsOfPlainHttpBeyondThisMachine) {
  TemporaryFolder folder;
  const struct {
    const char* listen;
    bool warns;
  } cases[] = {{"127.0.0.1:0", false}, {"0.0.0.0:0", true}};
  for (const auto& c : cases) {
    ServeProcess server({"--listen", c.listen, "--store", folder.path() + "/r.sqlite"});
    ASSERT_GT(server.port(), 0) << server.first_line();
    EXPECT_EQ(server.End(SIGINT), 0);
    const std::string errors = server.Errors();
    EXPECT_EQ(errors.find("in the clear") != std::string::npos, c.warns) << c.listen << errors;
  }
  ServeProcess refused({"--listen", "127.0.0.1:notaport"});
  EXPECT_EQ(refused.port(), 0);
  EXPECT_EQ(refused.End(0), 2);  // usage, before any signal is needed
}

// Killed with SIGKILL during a bounded load: every receipt it acknowledged is in the store after a
// restart, with its line.
TEST(ServeProcess, LosesNoAcknowledgedReceiptWhenKilled) {
  TemporaryFolder folder;
  const std::string store = folder.path() + "/received.sqlite";
  std::vector<std::string> lines;
  std::mt19937 generator(11);
  while (lines.size() < 64) lines.push_back(JoinedLine(RandomMachineRecord(generator)));

  ServeProcess server(
      {"--listen", "127.0.0.1:0", "--store", store, "--max-receipts-per-minute", "0"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> acknowledged;  // link token, line
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server.port());
      client.set_read_timeout(5, 0);
      for (int i = 0; i < 5000 && !stop; ++i) {
        const std::string& line = lines[(c * 16 + i) % lines.size()];
        httplib::Result result = client.Post("/api/received", PastedText(line), "text/plain");
        if (!result) break;
        if (result->status != 201) continue;
        const std::string token =
            FirstMatch(result->body, "\"private_link\": \"/r/([0-9a-f]{32})\"");
        if (token.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex);
        acknowledged.emplace_back(token, line);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (acknowledged.size() >= 200) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server.End(SIGKILL), -SIGKILL);
  stop = true;
  for (std::thread& client : clients) client.join();
  ASSERT_GE(acknowledged.size(), 200u);

  std::string error;
  std::unique_ptr<ReceiptStore> reopened = ReceiptStore::Open(store, error);
  ASSERT_NE(reopened, nullptr) << error;
  for (const auto& [token, line] : acknowledged) {
    std::optional<Receipt> receipt =
        reopened->FindByPrivateLink(PrivateLinkHash(token), MustRead());
    ASSERT_TRUE(receipt) << "the receipt of /r/" << token << " was acknowledged and is lost";
    const std::vector<std::string> stored = receipt->Lines();
    EXPECT_NE(std::find(stored.begin(), stored.end(), line), stored.end()) << token;
  }
}

// The CSV export is written a page of receipts at a time: exporting 20,000 receipts of 16 KiB
// (320 MB of text) raises the server's peak memory by a few MB, not by the export's size, and
// every receipt is in it once.
TEST(ServeProcess, ExportsALargeStoreInLittleMemory) {
  constexpr int kReceipts = 20000;
  constexpr std::size_t kTextBytes = 16 * 1024;
  constexpr long kAllowedGrowthKilobytes = 16 * 1024;
  TemporaryFolder folder;
  const std::string store_path = folder.path() + "/large.sqlite";
  {
    std::string error;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path, error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<Receipt> receipts(kReceipts);
    for (int i = 0; i < kReceipts; ++i) {
      receipts[i].id = i + 1;
      receipts[i].received_at = "2026-12-14T12:00:00Z";
      receipts[i].readings = ReadingsOf({kExampleLine});
      receipts[i].text = std::string(kTextBytes, static_cast<char>('a' + i % 26));
    }
    ASSERT_TRUE(store->Import(receipts, error)) << error;
  }
  setenv("PASTELINE_VENDOR_PASSWORD", "a vendor password of some length", 1);
  ServeProcess server({"--listen", "127.0.0.1:0", "--store", store_path});
  unsetenv("PASTELINE_VENDOR_PASSWORD");
  ASSERT_GT(server.port(), 0) << server.first_line();
  httplib::Client client = VendorClient(server.port(), "a vendor password of some length");
  ASSERT_TRUE(client.Get("/healthz"));
  const long idle = MemoryKb(server.pid(), "VmRSS");
  ASSERT_GT(idle, 0);

  // Each row's receipt number, newest first; only the numbers are kept.
  std::vector<long> ids;
  std::string row;
  httplib::Result exported =
      client.Get("/vendor/received.csv", [&](const char* data, std::size_t length) {
        for (const char* c = data; c != data + length; ++c) {
          if (*c != '\n') {
            if (row.size() < 16) row += *c;
            continue;
          }
          ids.push_back(std::atol(row.c_str()));
          row.clear();
        }
        return true;
      });
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->status, 200);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kReceipts) + 1) << "a header and a row a receipt";
  for (int i = 1; i <= kReceipts; ++i) {
    ASSERT_EQ(ids[i], kReceipts + 1 - i) << "row " << i;
  }
  const long peak = MemoryKb(server.pid(), "VmHWM");
  std::printf("export of %d receipts: idle %ld kB, peak %ld kB\n", kReceipts, idle, peak);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory in quarantine: its peak says nothing of what is held.
  EXPECT_LT(peak - idle, kAllowedGrowthKilobytes) << "idle " << idle << " kB, peak " << peak;
#endif
}

}  // namespace
}  // namespace machinedata::serve
