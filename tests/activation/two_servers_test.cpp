// The race on the last seat across two `pasteline serve` processes on one store, as behind a load
// balancer: many machines at once, half sent to each server, and exactly one licence; on one SQLite
// file, and on one PostgreSQL database (run beside tests/support/with_postgres.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "activation_test_support.h"
#include "postgres_test_support.h"
#include "serve_process.h"
#include "serve_test_support.h"
#include "vendor_client.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const char kVendorPassword[] = "two servers, one store, one seat";

class TwoServers : public VendorKeyTest {
 protected:
  TwoServers() : VendorKeyTest(kVendorPassword) {}

  void SetUp() override {
    setenv("PASTELINE_VENDOR_PASSWORD", kVendorPassword, 1);
    VendorKeyTest::SetUp();
  }
  void TearDown() override { unsetenv("PASTELINE_VENDOR_PASSWORD"); }

  // 16 machines at once on an entitlement's one seat, half through each server, five times: each
  // time exactly one licence, and the store holds one activation.
  void ExpectOneLicenceEachRace(const std::string& store) {
    const std::vector<std::string> arguments = {"--listen",
                                                "127.0.0.1:0",
                                                "--store",
                                                store,
                                                "--licence-key",
                                                key_name_ + ".pem",
                                                "--store-connections",
                                                "8",
                                                "--max-receipts-per-minute",
                                                "0"};
    ServeProcess first(arguments);
    ServeProcess second(arguments);
    ASSERT_GT(first.port(), 0) << first.first_line();
    ASSERT_GT(second.port(), 0) << second.first_line();
    constexpr int kMachines = 16;
    for (int round = 0; round < 5; ++round) {
      httplib::Result made =
          VendorClient(first.port(), kVendorPassword)
              .Post("/api/vendor/entitlements", "{\"product\": \"Acme\", \"seats\": 1}", kJson);
      ASSERT_TRUE(made);
      ASSERT_EQ(made->status, 201) << made->body;
      const std::string key = FirstMatch(made->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
      const std::string id = FirstMatch(made->body, "^\\{\"id\": ([0-9]+)");
      std::atomic<int> licensed{0};
      std::atomic<int> full{0};
      std::vector<std::thread> machines;
      for (int m = 0; m < kMachines; ++m) {
        machines.emplace_back([&, m] {
          httplib::Client client("127.0.0.1", m % 2 == 0 ? first.port() : second.port());
          client.set_read_timeout(30, 0);
          const httplib::Result answer = client.Post(
              "/api/activate", ActivationBody(key, PastedText(MachineLine(round * 100 + m))) + "}",
              kJson);
          if (answer && answer->status == 201) ++licensed;
          if (answer && answer->status == 409) ++full;
        });
      }
      for (std::thread& machine : machines) machine.join();
      EXPECT_EQ(licensed.load(), 1) << round;
      EXPECT_EQ(full.load(), kMachines - 1) << round;
      httplib::Result shown =
          VendorClient(second.port(), kVendorPassword).Get("/api/vendor/entitlements/" + id);
      ASSERT_TRUE(shown);
      EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 1")) << shown->body;
      std::size_t activations = 0;
      for (std::size_t at = 0; (at = shown->body.find("\"receipt\": ", at)) != std::string::npos;
           ++at) {
        ++activations;
      }
      EXPECT_EQ(activations, 1u) << shown->body;
    }
  }
};

TEST_F(TwoServers, RaceOnTheLastSeatOnOneSqliteFileGivesExactlyOneLicence) {
  ExpectOneLicenceEachRace(folder_.path() + "/shared.sqlite");
}

using PostgresTwoServers = TwoServers;

TEST_F(PostgresTwoServers, RaceOnTheLastSeatOnOneDatabaseGivesExactlyOneLicence) {
  ASSERT_TRUE(HasTestPostgres()) << "run beside tests/support/with_postgres.sh";
  TestDatabase database;
  ExpectOneLicenceEachRace(database.address());
}

}  // namespace
}  // namespace machinedata::serve
