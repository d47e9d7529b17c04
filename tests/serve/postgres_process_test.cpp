// Two `pasteline serve` processes on one PostgreSQL database, as behind a load balancer: receipts
// sent to both in turn, the same list on each; one killed with SIGKILL during a load and the
// database restarted during another, and no acknowledged receipt lost; and `pasteline store copy`
// of 10,000 receipts from a SQLite file into the database and back; a CSV download cut off when the
// database goes away midway. Run beside tests/support/with_postgres.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "business/private_links.h"
#include "postgres_test_support.h"
#include "render/csv_export.h"
#include "serve/routes.h"
#include "serve_process.h"
#include "serve_test_support.h"
#include "store/entitlement_store.h"
#include "test_helpers.h"
#include "vendor_client.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;
using machinedata::testing_support::FrozenTestPostgres;
using machinedata::testing_support::HasTestPostgres;
using machinedata::testing_support::StartTestPostgres;
using machinedata::testing_support::StopTestPostgres;
using machinedata::testing_support::TestDatabase;

// SetUp puts this into the environment and ClientOf passes it to VendorClient, so servers and
// clients agree on it.
const char kVendorPassword[] = "two servers, one database";

// Port 0 lets the system pick a free port, so two servers can run side by side; the tests read the
// real one from port(). The limit of 0 matters to the load test, which needs hundreds of receipts
// accepted from one address in a short time.
std::vector<std::string> ServeArguments(const std::string& store) {
  return {"--listen", "127.0.0.1:0", "--store", store, "--max-receipts-per-minute", "0"};
}

httplib::Client ClientOf(int port) { return VendorClient(port, kVendorPassword); }

// The private link's token in a 201 answer (the customer's answer has no receipt id); empty when
// there is none.
std::string LinkTokenOf(const httplib::Result& result) {
  if (!result || result->status != 201) return {};
  return FirstMatch(result->body, "\"private_link\": \"/r/([0-9a-f]{32})\"");
}

// The receipt codes of a JSON list, or the one of a customer's answer, in their order.
std::vector<std::string> ListedCodes(const std::string& json) {
  std::vector<std::string> codes;
  static const std::regex kCode("\"receipt_code\": \"(R-[0-9A-Z]{8})\"");
  for (auto match = std::sregex_iterator(json.begin(), json.end(), kCode);
       match != std::sregex_iterator(); ++match) {
    codes.push_back((*match)[1]);
  }
  return codes;
}

// The receipt code of a 201 answer; empty when there is none.
std::string CodeOf(const httplib::Result& result) {
  if (!result || result->status != 201) return {};
  const std::vector<std::string> codes = ListedCodes(result->body);
  return codes.size() == 1 ? codes.front() : std::string();
}

// The ids of a JSON list, in its order.
std::vector<std::int64_t> ListedIds(const std::string& json) {
  std::vector<std::int64_t> ids;
  // Only an object that opens with its id matches: {"id": 7, yields 7, while an "id" later in an
  // object is passed over. Static, so that the pattern is compiled once.
  static const std::regex kId("\\{\"id\": ([0-9]+),");
  for (auto match = std::sregex_iterator(json.begin(), json.end(), kId);
       match != std::sregex_iterator(); ++match) {
    ids.push_back(std::stoll((*match)[1]));
  }
  return ids;
}

// Callers pass a fixed seed, so the generator starts from the same state in every run.
std::vector<std::string> RandomLines(int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> lines;
  while (static_cast<int>(lines.size()) < count) {
    lines.push_back(JoinedLine(RandomMachineRecord(generator)));
  }
  return lines;
}

class PostgresServers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running; TearDown still runs, and
    // unsetting a variable that was never set does no harm.
    ASSERT_TRUE(HasTestPostgres()) << "run beside tests/support/with_postgres.sh";
    // A child process takes its environment when it starts, so this has to be in place before a
    // test starts a server or a command.
    setenv("PASTELINE_VENDOR_PASSWORD", kVendorPassword, 1);
  }
  void TearDown() override { unsetenv("PASTELINE_VENDOR_PASSWORD"); }
  TestDatabase database_;
};

TEST_F(PostgresServers, TwoServersShowTheSameReceiptsInTheSameOrder) {
  ServeProcess first(ServeArguments(database_.address()));
  ServeProcess second(ServeArguments(database_.address()));
  ASSERT_GT(first.port(), 0) << first.first_line();
  ASSERT_GT(second.port(), 0) << second.first_line();
  EXPECT_EQ(first.first_line().find("secret"), std::string::npos);

  const std::vector<std::string> lines = RandomLines(20, 21);
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    httplib::Client client = ClientOf((i % 2 ? second : first).port());
    const httplib::Result result = client.Post("/api/received?reference=R" + std::to_string(i),
                                               PastedText(lines[i]), "text/plain");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 201) << i;
    const std::vector<std::string> answered = ListedCodes(result->body);
    ASSERT_EQ(answered.size(), 1u) << result->body;
    codes.push_back(answered.front());
  }
  // The receipts numbered 1 to 20 in the order sent, whichever server stored them.
  std::vector<std::int64_t> newest_first;
  for (std::int64_t id = static_cast<std::int64_t>(lines.size()); id >= 1; --id) {
    newest_first.push_back(id);
  }
  const std::vector<std::string> codes_newest_first(codes.rbegin(), codes.rend());
  std::string pages[2];
  std::string lists[2];
  int server = 0;
  for (ServeProcess* process : {&first, &second}) {
    httplib::Client client = ClientOf(process->port());
    const httplib::Result page = client.Get("/vendor/received");
    const httplib::Result list = client.Get("/api/vendor/received");
    ASSERT_TRUE(page && list);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(ListedIds(list->body), newest_first) << list->body;
    EXPECT_EQ(ListedCodes(list->body), codes_newest_first) << list->body;
    pages[server] = page->body;
    lists[server++] = list->body;
  }
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_NE(pages[0].find("R19"), std::string::npos);
  EXPECT_EQ(first.End(SIGTERM), 0);
  EXPECT_EQ(second.End(SIGTERM), 0);
}

// Clients that send to both servers in turn (to the second alone once the first is gone), keep
// what was acknowledged, and count the answers that said to come back later.
class Load {
 public:
  Load(std::vector<int> ports, const std::vector<std::string>& lines) {
    for (int c = 0; c < 4; ++c) {
      clients_.emplace_back([this, ports, &lines, c] {
        for (int i = 0; i < 20000 && !stop_; ++i) {
          const std::string text = PastedText(lines[(c * 13 + i) % lines.size()]);
          const int port = ports[(c + i) % ports.size()];
          if (port == dead_port_) continue;
          httplib::Client client = ClientOf(port);
          const httplib::Result result = client.Post("/api/received", text, "text/plain");
          if (std::string token = LinkTokenOf(result); !token.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            acknowledged_.emplace_back(std::move(token), text);
            continue;
          }
          if (result && result->status == 503 && result->has_header("Retry-After")) ++told_to_wait_;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
  }
  ~Load() { Stop(); }

  void Stop() {
    stop_ = true;
    for (std::thread& client : clients_) {
      if (client.joinable()) client.join();
    }
  }
  void Forget(int port) { dead_port_ = port; }
  // Waits until count more receipts than now are acknowledged, for at most 30 s.
  bool WaitForMore(std::size_t count) {
    const std::size_t goal = Acknowledged().size() + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Acknowledged().size() >= goal) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The private link's token and the text of each receipt acknowledged.
  std::vector<std::pair<std::string, std::string>> Acknowledged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_;
  }
  int told_to_wait() const { return told_to_wait_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> dead_port_{-1};
  std::atomic<int> told_to_wait_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> acknowledged_;
  std::vector<std::thread> clients_;
};

TEST_F(PostgresServers, LosesNoAcknowledgedReceiptWhenAServerIsKilledOrTheDatabaseRestarts) {
  const std::vector<std::string> lines = RandomLines(64, 12);
  ServeProcess first(ServeArguments(database_.address()));
  ServeProcess second(ServeArguments(database_.address()));
  ASSERT_GT(first.port(), 0) << first.first_line();
  ASSERT_GT(second.port(), 0) << second.first_line();
  // Every refused receipt is logged: read continually, so that no full pipe stops the server.
  std::string second_errors;
  std::thread drain([&] { second_errors = second.Errors(); });

  Load load({first.port(), second.port()}, lines);
  ASSERT_TRUE(load.WaitForMore(150));
  EXPECT_EQ(first.End(SIGKILL), -SIGKILL);
  load.Forget(first.port());
  ASSERT_TRUE(load.WaitForMore(100));

  httplib::Client client = ClientOf(second.port());
  const httplib::Result stored = client.Post("/api/received", PastedText(lines[1]), "text/plain");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 201) << stored->body;
  const std::size_t link_at = stored->body.find("/r/");
  ASSERT_NE(link_at, std::string::npos) << stored->body;
  const std::string private_link = stored->body.substr(link_at, 3 + 32);
  ASSERT_EQ(client.Get(private_link)->status, 200) << private_link;

  ASSERT_TRUE(StopTestPostgres());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const httplib::Result health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 503);
  EXPECT_NE(health->body.find("\"reason\": \"the database is away"), std::string::npos)
      << health->body;
  // The public is told no more: not the database's host or port.
  EXPECT_EQ(health->body, "{\"status\": \"unavailable\", \"reason\": \"the database is away\"}");
  const httplib::Result refused = client.Post("/api/received", PastedText(lines[0]), "text/plain");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
  // The customer's link and the vendor's views say the store is away rather than show no receipts.
  const httplib::Result link = client.Get(private_link);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->status, 503) << link->body;
  EXPECT_EQ(link->get_header_value("Retry-After"), "5");
  for (const char* path : {"/api/vendor/received", "/vendor/received", "/vendor/received/1"}) {
    const httplib::Result view =
        client.Get(path, {httplib::make_basic_authentication_header("vendor", kVendorPassword)});
    ASSERT_TRUE(view) << path;
    EXPECT_EQ(view->status, 503) << path << ": " << view->body;
    EXPECT_EQ(view->get_header_value("Retry-After"), "5") << path;
  }
  ASSERT_TRUE(StartTestPostgres());
  ASSERT_TRUE(load.WaitForMore(100));
  load.Stop();
  EXPECT_GT(load.told_to_wait(), 0);
  const httplib::Result healthy = client.Get("/healthz");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);
  EXPECT_EQ(second.End(SIGTERM), 0);
  drain.join();

  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database_.address(), error);
  ASSERT_NE(store, nullptr) << error;
  const std::vector<std::pair<std::string, std::string>> acknowledged = load.Acknowledged();
  std::set<std::int64_t> ids;
  for (const auto& [token, text] : acknowledged) {
    std::optional<Receipt> receipt = store->FindByPrivateLink(PrivateLinkHash(token), MustRead());
    ASSERT_TRUE(receipt) << "the receipt of /r/" << token << " was acknowledged and is lost";
    EXPECT_TRUE(ids.insert(receipt->id).second) << "id " << receipt->id << " acknowledged twice";
    EXPECT_EQ(receipt->text, text) << receipt->id;
  }
  EXPECT_GE(acknowledged.size(), 350u);
}

// A command's standard output and error together, and its exit status.
std::string RunPasteline(const std::string& arguments, int& status) {
  std::string out;
  std::FILE* pipe = popen((std::string(PASTELINE_PATH) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  const int ended = pclose(pipe);
  // pclose has waited for the command to end; -1 stands for an end by a signal, which has no exit
  // status.
  status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return out;
}

std::vector<Receipt> Everything(const std::string& location) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(location, error);
  EXPECT_NE(store, nullptr) << error;
  std::int64_t total = 0;
  return store ? store->List({}, 0, INT32_MAX, total, MustRead()) : std::vector<Receipt>{};
}

// A download is written a page at a time: when the database goes away between two pages the answer
// is cut off, so that the vendor's program sees a failed download, never a file that looks whole.
// A database that hangs (its server and its processes stopped with SIGSTOP): each request that
// needs it gets 503 with Retry-After once the store's timeout is over, even with more of them at
// once than the server has workers; the health check answers; the paste page, which needs no
// store, is answered meanwhile; and after SIGCONT all is well again without a restart, with every
// acknowledged receipt there. The clients' long timeouts only stop a test that would hang.
TEST_F(PostgresServers, AFrozenDatabaseHoldsNoWorkerAndIsOutlived) {
  std::vector<std::string> arguments = ServeArguments(database_.address());
  arguments.insert(arguments.end(), {"--store-timeout", "1"});
  ServeProcess server(arguments);
  ASSERT_GT(server.port(), 0) << server.first_line();
  const std::vector<std::string> lines = RandomLines(12, 37);
  httplib::Client client = ClientOf(server.port());
  client.set_read_timeout(30, 0);
  std::vector<std::string> acknowledged;
  for (int i = 0; i < 2; ++i) {
    acknowledged.push_back(
        CodeOf(client.Post("/api/received", PastedText(lines[i]), "text/plain")));
    ASSERT_NE(acknowledged.back(), "");
  }
  {
    FrozenTestPostgres frozen;
    ASSERT_TRUE(frozen.frozen());
    constexpr int kWriters = 8;  // twice the server's workers and connections
    std::atomic<int> refused{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        httplib::Client writer = ClientOf(server.port());
        writer.set_read_timeout(30, 0);
        const httplib::Result answer =
            writer.Post("/api/received", PastedText(lines[2 + i]), "text/plain");
        if (answer && answer->status == 503 && answer->has_header("Retry-After")) ++refused;
      });
    }
    httplib::Client reader = ClientOf(server.port());
    reader.set_read_timeout(30, 0);
    const httplib::Result page = reader.Get("/");
    // The writers are joined before any assertion can end the test.
    for (std::thread& writer : writers) writer.join();
    ASSERT_TRUE(page) << "the paste page was not answered while the database hung";
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(refused, kWriters);
    const httplib::Result health = reader.Get("/healthz");
    ASSERT_TRUE(health) << "the health check was not answered while the database hung";
    EXPECT_EQ(health->status, 503) << health->body;
    EXPECT_TRUE(health->has_header("Retry-After"));
    const httplib::Result list = reader.Get("/api/vendor/received");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 503) << list->body;
    ASSERT_TRUE(frozen.Thaw());
  }
  int tries = 0;
  for (; tries < 100; ++tries) {
    const httplib::Result health = client.Get("/healthz");
    if (health && health->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(tries, 100) << "the health check stayed 503 after SIGCONT";
  acknowledged.push_back(CodeOf(client.Post("/api/received", PastedText(lines[11]), "text/plain")));
  EXPECT_NE(acknowledged.back(), "");
  const httplib::Result list = client.Get("/api/vendor/received");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200) << list->body;
  const std::vector<std::string> listed = ListedCodes(list->body);
  for (const std::string& code : acknowledged) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), code), listed.end()) << code;
  }
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// A download is written a page at a time: when the database goes away between two pages the answer
// is cut off, so that the vendor's program sees a failed download, never a file that looks whole.
TEST_F(PostgresServers, ACsvDownloadIsCutOffWhenTheDatabaseGoesAwayMidway) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database_.address(), error);
  ASSERT_NE(store, nullptr) << error;
  // More receipts and entitlements than a page of the download holds (200).
  constexpr int kMade = 450;
  for (const std::string& line : RandomLines(kMade, 5)) {
    Receipt receipt;
    receipt.client_address = "127.0.0.1";
    receipt.readings = ReadingsOf({line});
    receipt.text = PastedText(line);
    ASSERT_TRUE(store->Add(receipt, error)) << error;
  }
  store::EntitlementStore entitlements(*store);
  for (int made = 0; made < kMade; ++made) {
    store::Entitlement entitlement;
    entitlement.product = "Acme";
    entitlement.seats = 1;
    ASSERT_TRUE(entitlements.Create(entitlement, "key " + std::to_string(made), error)) << error;
  }
  RouteSettings settings;
  settings.vendor_password = kVendorPassword;
  // The routes are called directly, without a server, so that the test draws each part itself and
  // can stop the database exactly between two of them.
  Routes routes(settings, *store);
  const auto download = [&](const std::string& path) {
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.remote_address = "127.0.0.1";
    request.headers.push_back(httplib::make_basic_authentication_header("vendor", kVendorPassword));
    return routes.Answer(request);
  };
  // Counts line ends, which equals the rows, header included, as long as no field contains a line
  // break.
  const auto rows = [](const std::string& csv) { return std::count(csv.begin(), csv.end(), '\n'); };

  for (const std::string path : {"/vendor/received.csv", "/vendor/entitlements.csv"}) {
    SCOPED_TRACE(path);
    HttpResponse whole = download(path);
    ASSERT_EQ(whole.status, 200) << whole.body;
    ASSERT_TRUE(whole.next_part);
    std::string csv;
    // An empty part marks the regular end, false a download that was cut off. Both leave the loop;
    // the row count below tells them apart.
    for (std::string part; whole.next_part(part) && !part.empty(); part.clear()) csv += part;
    EXPECT_EQ(rows(csv), 1 + kMade);

    HttpResponse cut = download(path);
    std::string header;
    std::string first_page;
    ASSERT_TRUE(cut.next_part(header));
    ASSERT_TRUE(cut.next_part(first_page));
    ASSERT_GT(rows(first_page), 0);
    // The first page must not hold everything, or the next call could end regularly without asking
    // the database.
    ASSERT_LT(rows(first_page), kMade);
    ASSERT_TRUE(StopTestPostgres());
    std::string next_page;
    // The result is only kept here and judged after the restart, so that the database is back for
    // the next path.
    const bool went_on = cut.next_part(next_page);
    ASSERT_TRUE(StartTestPostgres());
    EXPECT_FALSE(went_on) << "the download went on with [" << next_page << "]";
    // The store waits a moment before it tries a database that was away again.
    std::string reason;
    // Waits up to about 10 s (100 tries of 100 ms); the second path needs a working store from its
    // first request.
    for (int tries = 0; tries < 100 && !store->Available(reason); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(store->Available(reason)) << reason;
  }
}

TEST_F(PostgresServers, StoreCopyKeepsTenThousandReceiptsBothWays) {
  TemporaryFolder folder;
  const std::string source = folder.path() + "/source.sqlite";
  const std::string back = folder.path() + "/back.sqlite";
  {
    // Receipts of every kind: ambiguous ones, references beyond ASCII, texts with any byte, and
    // gaps in the ids as deleted rows would leave.
    const std::vector<std::string> lines = RandomLines(500, 13);
    std::vector<Receipt> receipts;
    for (int i = 0; i < 10000; ++i) {
      Receipt receipt;
      // Seven ids are left out at every thousand: i = 999 gets 1000, i = 1000 gets 1008, and the
      // last receipt gets 10063.
      receipt.id = 1 + i + i / 1000 * 7;
      char time[32];
      // Days stay within 1 to 28, and times do not rise with the ids: i = 29 gives
      // 2026-12-02T05:29:23Z, i = 28 is back on day 1. A copy that ordered by time would show.
      std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02dZ", 1 + i % 28, i % 24, i % 60,
                    (i * 7) % 60);
      receipt.received_at = time;
      receipt.reference = i % 3 == 0 ? "" : "Zamówienie " + std::to_string(i % 400);
      receipt.client_address = i % 2 ? "192.0.2." + std::to_string(i % 250) : "2001:db8::1";
      std::vector<std::string> readings = {lines[i % lines.size()]};
      if (i % 10 == 0) readings.push_back(lines[(i + 1) % lines.size()]);
      receipt.status = readings.size() > 1 ? DecodeStatus::kAmbiguous : DecodeStatus::kDecoded;
      receipt.readings = ReadingsOf(readings);
      // Built from a count and a character, so that the zero byte at i = 0 is kept; every byte
      // value occurs, as i runs past 255.
      receipt.text = PastedText(readings[0]) + std::string(1, static_cast<char>(i % 256)) + "\r\n";
      receipts.push_back(std::move(receipt));
    }
    std::string error;
    // The store is closed at the end of this block, before the command opens the same file in
    // another process.
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(source, error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->Import(receipts, error)) << error;
  }
  int status = -1;
  std::string out =
      RunPasteline("store copy --from " + source + " --to " + database_.address(), status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("10000 receipts and 0 entitlements copied"), std::string::npos) << out;
  // A second copy into the filled database must be refused; the comparisons below would show it if
  // rows had been added all the same.
  out = RunPasteline("store copy --from " + source + " --to " + database_.address(), status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("not empty"), std::string::npos) << out;
  out = RunPasteline("store copy --from " + database_.address() + " --to " + back, status);
  ASSERT_EQ(status, 0) << out;

  const std::vector<Receipt> copied[] = {Everything(source), Everything(database_.address()),
                                         Everything(back)};
  ASSERT_EQ(copied[0].size(), 10000u);
  const std::string csv = RenderReceiptsCsv(copied[0]);
  for (const std::vector<Receipt>& receipts : copied) {
    // Compared inside EXPECT_TRUE, so that a difference does not print two whole exports.
    EXPECT_TRUE(RenderReceiptsCsv(receipts) == csv) << "the CSV exports differ";
    ASSERT_EQ(receipts.size(), copied[0].size());
    for (std::size_t i = 0; i < receipts.size(); ++i) {
      const Receipt& a = copied[0][i];
      const Receipt& b = receipts[i];
      ASSERT_EQ(std::tie(a.id, a.received_at, a.reference, a.client_address, a.status, a.text),
                std::tie(b.id, b.received_at, b.reference, b.client_address, b.status, b.text))
          << i;
      ASSERT_EQ(a.Lines(), b.Lines()) << i;
    }
  }
  std::string listed[2];
  int which = 0;
  for (const std::string& location : {source, database_.address()}) {
    listed[which++] = RunPasteline("received --json --store " + location, status);
    EXPECT_EQ(status, 0);
  }
  // Over 100 bytes for each of the 10,000 receipts: a list cut to one page, or two equal error
  // messages, would not pass.
  EXPECT_GT(listed[0].size(), 1000000u);
  EXPECT_TRUE(listed[0] == listed[1]) << "pasteline received lists the stores differently";

  // New receipts are numbered after the copied ones.
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database_.address(), error);
  ASSERT_NE(store, nullptr) << error;
  Receipt next;
  next.readings = ReadingsOf({"x"});
  ASSERT_TRUE(store->Add(next, error)) << error;
  // The list is newest first, so front() has the highest copied id, 10063, and the new receipt
  // must get 10064. The copy brings its own ids, so the database's numbering has to continue
  // behind them.
  EXPECT_EQ(next.id, copied[0].front().id + 1);
}

}  // namespace
}  // namespace machinedata::serve
