// A large entitlement costs what a small one does, counted in work and memory, never in time: on
// an entitlement of 100,000 seats held (put into the store with SQL) the same-machine search and a
// page of the seats nearest a machine read a few rows, on SQLite (its virtual machine's steps) and
// on PostgreSQL (the rows its statistics say the transaction read), beside
// tests/support/with_postgres.sh (the tests named Postgres*); a customer's refusal lists 20 seats;
// and pasteline serve shows the vendor an entitlement of 100,000 activations, its page, JSON,
// PATCH answer and CSV, in answers of a page and a few MB of memory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "activation_without_http.h"
#include "business/activation_key.h"
#include "render/entitlement_json.h"
#include "seeded_seats.h"
#include "serve_process.h"
#include "store/entitlement_store.h"
#include "store/postgres_statement.h"
#include "store/seat_transaction.h"
#include "store/sqlite_statement.h"
#include "vendor_client.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;
using store::Activation;
using store::MachineGroupHashes;

constexpr int kSeats = 100000;
constexpr std::int64_t kFirstSeat = kSeededIds + 1;

MachineGroupHashes HashesOf(const std::string& line) {
  GroupHashes hashes;
  HashMachineGroups(0, line, hashes);
  return {hashes[0], hashes[1], hashes[2], hashes[3]};
}

// A session of its own on the store, and what its statements read so far: on SQLite the virtual
// machine's steps, on PostgreSQL the activation table's rows its transaction read, by a scan or
// through an index.
class CountingSession {
 public:
  explicit CountingSession(const std::string& location) {
    std::string error;
    if (location.rfind("postgres", 0) == 0) {
      dialect_ = store::OpenPostgresDialect(location, 1, std::chrono::seconds(60), error);
      connection_ = PQconnectdb(location.c_str());
      postgres_ = std::make_unique<store::PostgresSession>(connection_, dialect_->Features(),
                                                           std::chrono::seconds(60));
      postgres_->Run("BEGIN");
    } else {
      dialect_ = store::OpenSqliteDialect(location, error);
      sqlite3* opened = nullptr;
      sqlite3_open_v2(location.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
      sqlite_ = std::make_unique<store::SqliteSession>(store::SqliteDatabase(opened),
                                                       dialect_->Features());
    }
  }
  ~CountingSession() {
    postgres_.reset();
    if (connection_ != nullptr) PQfinish(connection_);
  }

  store::SqlSession& session() {
    return postgres_ ? static_cast<store::SqlSession&>(*postgres_) : *sqlite_;
  }
  std::int64_t Read() {
    if (sqlite_) return sqlite_->steps();
    store::SqlRows rows;
    postgres_->Run(
        "SELECT coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0) FROM "
        "pg_stat_xact_user_tables WHERE relname = 'activation'",
        {}, &rows);
    return rows.size() == 1 ? rows.Integer(0, 0) : -1;
  }
  // What a lookup may read: a few rows, where reading the entitlement's seats would be 100,000
  // rows (on SQLite, some millions of steps).
  std::int64_t Bound(int rows) const { return sqlite_ ? rows * 100 : rows; }

 private:
  std::unique_ptr<store::StoreDialect> dialect_;  // the session's placeholders
  PGconn* connection_ = nullptr;
  std::unique_ptr<store::PostgresSession> postgres_;
  std::unique_ptr<store::SqliteSession> sqlite_;
};

// An Acme entitlement of kSeats seats made in the store at the location, every seat held by a
// seeded activation.
void MakeFullEntitlement(store::ReceiptStore& store, const std::string& location,
                         store::Entitlement& entitlement) {
  std::string error;
  entitlement.product = "Acme";
  entitlement.seats = kSeats;
  ASSERT_TRUE(store::EntitlementStore(store).Create(entitlement,
                                                    ActivationKeyHash(NewActivationKey()), error))
      << error;
  ASSERT_TRUE(SeedHeldSeats(location, entitlement.id, kSeats, error)) << error;
}

class LargeEntitlementTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    location_ = folder_.path() + "/large.sqlite";
    if (GetParam() == StoreKind::kPostgres) {
      database_ = std::make_unique<TestDatabase>();
      location_ = database_->address();
    }
    std::string error;
    store_ = store::ReceiptStore::Open(location_, error);
    ASSERT_NE(store_, nullptr) << error;
    ASSERT_NO_FATAL_FAILURE(MakeFullEntitlement(*store_, location_, entitlement_));
    entitlement_.seats_used = kSeats;
  }

  TemporaryFolder folder_;
  std::unique_ptr<TestDatabase> database_;
  std::string location_;
  std::unique_ptr<store::ReceiptStore> store_;
  store::Entitlement entitlement_;
};

INSTANTIATE_TEST_SUITE_P(Sqlite, LargeEntitlementTest, ::testing::Values(StoreKind::kSqlite),
                         StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, LargeEntitlementTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LargeEntitlementTest);

// Every tolerance, for a new machine of the fleet's model (it shares processor and Windows with
// every seat) and for seat 500's own machine: the seat found is the right one, and the search
// reads a few rows of the 100,000.
TEST_P(LargeEntitlementTest, SameMachineSearchReadsAFewRows) {
  CountingSession counting(location_);
  store::SeatTransaction seats(counting.session(), entitlement_, store::kFromCommandLine);
  std::vector<Activation> five_hundredth;
  ASSERT_TRUE(
      seats.NearestSeats(HashesOf(testing_support::MachineLine(7)), 1, 0, 499, 1, five_hundredth));
  ASSERT_EQ(five_hundredth.size(), 1u);
  ASSERT_EQ(five_hundredth[0].id, kFirstSeat + 499);
  const struct {
    int tolerance;
    bool own_seat;
    std::int64_t found;  // 0: none
  } cases[] = {
      {0, false, 0},
      {1, false, 0},
      {2, false, kFirstSeat},
      {3, false, kFirstSeat},
      {4, false, kFirstSeat},
      {0, true, kFirstSeat + 499},
      {1, true, kFirstSeat + 499},
      {2, true, kFirstSeat},
      {3, true, kFirstSeat},
      {4, true, kFirstSeat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(c.tolerance) + (c.own_seat ? ", seat 500's" : ""));
    const MachineGroupHashes hashes =
        c.own_seat ? five_hundredth[0].group_hashes : HashesOf(testing_support::MachineLine(7));
    std::optional<Activation> same;
    const std::int64_t before = counting.Read();
    ASSERT_TRUE(seats.FindSameMachine(hashes, c.tolerance, 0, same));
    EXPECT_LT(counting.Read() - before, counting.Bound(20));
    EXPECT_EQ(same ? same->id : 0, c.found);
  }
}

// All 100,000 seats differ from a new machine in the same two groups: the nearest are the oldest,
// and a page of 20 reads about the rows it lists (those before it for a later page), never the
// entitlement's.
TEST_P(LargeEntitlementTest, APageOfTheNearestSeatsReadsAboutItsRows) {
  CountingSession counting(location_);
  store::SeatTransaction seats(counting.session(), entitlement_, store::kFromCommandLine);
  for (const int page : {1, 3}) {
    std::vector<Activation> nearest;
    const std::int64_t before = counting.Read();
    ASSERT_TRUE(seats.NearestSeats(HashesOf(testing_support::MachineLine(7)), 1, 0, (page - 1) * 20,
                                   20, nearest));
    EXPECT_LT(counting.Read() - before, counting.Bound(page * 20 * 4)) << "page " << page;
    ASSERT_EQ(nearest.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(nearest[i].id, kFirstSeat + (page - 1) * 20 + i);
  }
}

// A machine that finds every seat of the 100,000 held is told of 20 of them, nearest first.
TEST_P(LargeEntitlementTest, AFullEntitlementListsAPageOfSeats) {
  const std::string key = NewActivationKey();
  std::string error;
  ASSERT_TRUE(
      store::EntitlementStore(*store_).ReplaceKey(entitlement_.id, ActivationKeyHash(key), error))
      << error;
  LicenceSettings settings;
  auto signing_key = std::make_shared<SigningKey>();
  ASSERT_TRUE(MakeSigningKey(*signing_key));
  settings.key = signing_key;
  const ActivationOutcome outcome =
      ActivateOn(*store_, settings, key, testing_support::MachineLine(7));
  ASSERT_EQ(outcome.refusal, Refusal::kActivateNoMovesLeft) << "the entitlement allows no move";
  EXPECT_EQ(outcome.seats_held, kSeats);
  ASSERT_EQ(outcome.seats.size(), 20u);
  EXPECT_EQ(outcome.seats.front().seat, 1) << "the oldest seat";
  const std::string answer = RenderSeatsJson(409, "no_moves_left", "", outcome);
  EXPECT_LT(answer.size(), 4096u);
  EXPECT_NE(answer.find("\"seats_held\": 100000, \"seats_page\": 1, \"seats_pages\": 50"),
            std::string::npos)
      << answer;
}

// pasteline serve shows an entitlement of 100,000 activations in answers of a page and streams its
// CSV, its peak memory a few MB above idle (at 50,000 activations the CSV export took 130 MB
// more, the page 22 MB and the JSON and PATCH answers 7.9 MB each).
TEST(LargeEntitlement, ServesItsActivationsInLittleMemory) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/large.sqlite";
  store::Entitlement entitlement;
  {
    std::string error;
    std::unique_ptr<store::ReceiptStore> store = store::ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_NO_FATAL_FAILURE(MakeFullEntitlement(*store, path, entitlement));
  }
  setenv("PASTELINE_VENDOR_PASSWORD", "a vendor password of some length", 1);
  ServeProcess server({"--listen", "127.0.0.1:0", "--store", path});
  unsetenv("PASTELINE_VENDOR_PASSWORD");
  ASSERT_GT(server.port(), 0) << server.first_line();
  httplib::Client client = VendorClient(server.port(), "a vendor password of some length");
  ASSERT_TRUE(client.Get("/healthz"));
  const long idle = MemoryKb(server.pid(), "VmRSS");
  const std::string one = "/api/vendor/entitlements/" + std::to_string(entitlement.id);
  const struct {
    httplib::Result answer;
    std::size_t most_bytes;
  } answers[] = {
      {client.Get("/vendor/entitlements/" + std::to_string(entitlement.id) + "?page=1000"),
       256 * 1024},
      {client.Get(one + "?page=2"), 64 * 1024},
      {client.Patch(one, "{\"suspended\": false}", "application/json"), 64 * 1024},
  };
  for (const auto& [answer, most_bytes] : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_LT(answer->body.size(), most_bytes);
  }
  EXPECT_NE(answers[0].answer->body.find(">100000<"), std::string::npos) << "the last activation";
  EXPECT_NE(answers[1].answer->body.find("\"activations_total\": 100000"), std::string::npos);
  std::size_t rows = 0;
  ASSERT_TRUE(client.Get("/vendor/entitlements.csv", [&](const char* data, std::size_t length) {
    rows += static_cast<std::size_t>(std::count(data, data + length, '\n'));
    return true;
  }));
  EXPECT_EQ(rows, static_cast<std::size_t>(kSeats) + 1) << "a header and a row an activation";
  std::size_t sheet_lines = 0;
  ASSERT_TRUE(client.Get("/vendor/entitlements.xml", [&](const char* data, std::size_t length) {
    sheet_lines += static_cast<std::size_t>(std::count(data, data + length, '\n'));
    return true;
  }));
  // Five lines of the workbook's opening, the header row, a row an activation, the closing.
  EXPECT_EQ(sheet_lines, static_cast<std::size_t>(kSeats) + 7);
  const long peak = MemoryKb(server.pid(), "VmHWM");
  std::printf("an entitlement of %d activations served: idle %ld kB, peak %ld kB\n", kSeats, idle,
              peak);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory in quarantine: its peak says nothing of what is held.
  EXPECT_LT(peak - idle, 16 * 1024) << "idle " << idle << " kB, peak " << peak;
#endif
}

}  // namespace
}  // namespace machinedata::serve
