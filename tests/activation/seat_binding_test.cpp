// A seat stays bound to the machine that took it: a machine whose facts change one group at a time
// until it is a wholly different one keeps getting licences only while it is within the tolerance
// of the first machine's facts, and every licence the seat hands out, renewed ones included, is
// bound to those first facts. Activation is driven without HTTP, on a SQLite file and, beside
// tests/support/with_postgres.sh, on PostgreSQL (the tests named Postgres*). A seat that drifted
// under version 4 of the store is marked for the vendor after the upgrade, and drifts no further.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "activation_without_http.h"
#include "business/activation.h"
#include "business/activation_key.h"
#include "render/csv_export.h"
#include "render/entitlement_json.h"
#include "render/entitlement_pages.h"
#include "store/entitlement_store.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// The first machine, then the same machine with one more group changed at each step: network
// adapter, processor, Windows, drive C:. The last has no group left in common with the first.
const std::vector<std::string> kDriftingMachine = {
    "00-1A-2B-00-00-01|0|2|586|6|10|601|1|2|1001|10.0.0.1|10.0.0.254",
    "00-1A-2B-99-99-99|0|2|586|6|10|601|1|2|1001|10.0.0.1|10.0.0.254",
    "00-1A-2B-99-99-99|0|4|586|6|10|601|1|2|1001|10.0.0.1|10.0.0.254",
    "00-1A-2B-99-99-99|0|4|586|6|10|1000|1|2|1001|10.0.0.1|10.0.0.254",
    "00-1A-2B-99-99-99|0|4|586|6|10|1000|1|2|7777|10.0.0.1|10.0.0.254",
};

class SeatBindingTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSigningKey(*key_));
    settings_.key = key_;
  }

  // A fresh store with a one-seat entitlement of the terms, no moves; its key.
  std::string StoreWithEntitlement(int lifetime_days, int tolerance) {
    store_ = stores_.Open();
    if (!store_) return {};
    std::string error;
    store::Entitlement entitlement;
    entitlement.product = "Acme";
    entitlement.seats = 1;
    entitlement.tolerance = tolerance;
    entitlement.lifetime_days = lifetime_days;
    entitlement.moves_per_year = 0;
    const std::string key = NewActivationKey();
    EXPECT_TRUE(store::EntitlementStore(*store_).Create(entitlement, ActivationKeyHash(key), error))
        << error;
    return key;
  }

  ActivationOutcome Activate(const std::string& key, const std::string& line) {
    return ActivateOn(*store_, settings_, key, line);
  }

  LicenceCheck Check(const std::string& licence, const std::string& line) const {
    return CheckOn(*key_, licence, line);
  }

  FreshStores stores_{GetParam()};
  std::unique_ptr<store::ReceiptStore> store_;
  std::shared_ptr<SigningKey> key_ = std::make_shared<SigningKey>();
  LicenceSettings settings_;
};

INSTANTIATE_TEST_SUITE_P(Sqlite, SeatBindingTest, ::testing::Values(StoreKind::kSqlite), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, SeatBindingTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SeatBindingTest);

TEST_P(SeatBindingTest, ADriftingMachineKeepsItsSeatOnlyWithinTheToleranceOfTheFirst) {
  for (const int lifetime : {0, 30}) {
    for (const int tolerance : {0, 1, 2}) {
      SCOPED_TRACE("lifetime " + std::to_string(lifetime) + ", tolerance " +
                   std::to_string(tolerance));
      const std::string key = StoreWithEntitlement(lifetime, tolerance);
      ASSERT_FALSE(key.empty());
      std::vector<std::string> licences;
      for (std::size_t step = 0; step < kDriftingMachine.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const ActivationOutcome outcome = Activate(key, kDriftingMachine[step]);
        if (!outcome.licence.text.empty()) licences.push_back(outcome.licence.text);
        if (static_cast<int>(step) <= tolerance) {
          ASSERT_EQ(outcome.refusal, Refusal::kNone);
          EXPECT_EQ(outcome.same_seat, step > 0);
        } else {
          EXPECT_EQ(outcome.refusal, Refusal::kActivateNoMovesLeft);
        }
      }
      // Every licence the seat gave is bound to the first machine's facts, a renewed one too.
      for (const std::string& licence : licences) {
        const LicenceCheck first = Check(licence, kDriftingMachine.front());
        EXPECT_EQ(first.verdict, LicenceVerdict::kHolds);
        EXPECT_EQ(first.differing_groups, 0u);
      }
      if (lifetime > 0 && licences.size() > 1) {
        EXPECT_NE(licences[1], licences[0]);  // renewed: signed anew
      }
      int machines_licensed = 0;
      for (const std::string& machine : kDriftingMachine) {
        bool licensed = false;
        for (const std::string& licence : licences) {
          licensed = licensed || Check(licence, machine).verdict == LicenceVerdict::kHolds;
        }
        machines_licensed += licensed ? 1 : 0;
      }
      EXPECT_EQ(machines_licensed, tolerance + 1);
      std::int64_t total = 0;
      const std::vector<store::Entitlement> listed =
          store::EntitlementStore(*store_).List("", 0, 10, total, MustRead());
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed.front().seats_used, 1);
      const std::vector<store::Activation> seats =
          store::EntitlementStore(*store_).Activations(listed.front().id, MustRead());
      ASSERT_EQ(seats.size(), 1u);
      EXPECT_EQ(seats.front().line, kDriftingMachine.front());
    }
  }
}

// The version-4 fixture's entitlement 1 (tolerance 1, no moves): its one seat was taken by a
// machine and renewed by it with its network adapter changed, then with its processor changed too,
// and that version wrote each asker's facts over the seat's. The seat holds those of the last.
const std::string kDriftedSeatLine =
    "00-1A-2B-99-99-9A|0|4|586|6|10|601|1|2|1010|10.0.0.1|10.0.0.254";

TEST(UpgradedSeats, ASeatThatDriftedIsMarkedForTheVendorAndDriftsNoFurther) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/store.sqlite";
  std::filesystem::copy_file(std::string(FIXTURE_DIR) + "/version4.sqlite", path);
  std::string error;
  std::unique_ptr<store::ReceiptStore> store = store::ReceiptStore::Open(path, error);
  ASSERT_NE(store, nullptr) << error;
  store::EntitlementStore entitlements(*store);
  // The keys that release made are unknown: the entitlement gets one of this test's.
  const std::string key = NewActivationKey();
  ASSERT_TRUE(entitlements.ReplaceKey(1, ActivationKeyHash(key), error)) << error;

  const std::optional<store::Entitlement> entitlement = entitlements.Find(1, MustRead());
  ASSERT_TRUE(entitlement);
  const std::vector<store::Activation> seats = entitlements.Activations(1, MustRead());
  ASSERT_EQ(seats.size(), 1u);
  const ActivationPage one{seats, 1, 1, 100};
  EXPECT_NE(RenderEntitlementJson(*entitlement, "", &one).find("\"may_have_drifted\": true"),
            std::string::npos);
  const std::string page =
      RenderVendorEntitlementPage(Language::kEnglish, *entitlement, one, "token");
  EXPECT_NE(page.find("Renewed before seats stayed with the machine that took them"),
            std::string::npos)
      << page;
  const std::string csv = RenderEntitlementsCsvRows({{*entitlement, seats}});
  // Drifted, no customer, no required groups.
  EXPECT_EQ(csv.substr(csv.size() - 13), ",1,\"\",\"\",\"\"\r\n") << csv;
  const std::vector<store::Activation> steady = entitlements.Activations(2, MustRead());
  ASSERT_EQ(steady.size(), 2u);
  EXPECT_EQ(RenderVendorEntitlementPage(Language::kEnglish, *entitlements.Find(2, MustRead()),
                                        {steady, 2, 1, 100}, "t")
                .find("Renewed before"),
            std::string::npos);

  LicenceSettings settings;
  auto signing_key = std::make_shared<SigningKey>();
  ASSERT_TRUE(MakeSigningKey(*signing_key));
  settings.key = signing_key;
  std::string windows_changed = kDriftedSeatLine;
  windows_changed.replace(windows_changed.find("|601|"), 5, "|1000|");
  const ActivationOutcome renewed = ActivateOn(*store, settings, key, windows_changed);
  ASSERT_EQ(renewed.refusal, Refusal::kNone);
  EXPECT_TRUE(renewed.same_seat);
  const LicenceCheck bound = CheckOn(*signing_key, renewed.licence.text, kDriftedSeatLine);
  EXPECT_EQ(bound.verdict, LicenceVerdict::kHolds);
  EXPECT_EQ(bound.differing_groups, 0u);
  std::string drive_changed = windows_changed;
  drive_changed.replace(drive_changed.find("|1010|"), 6, "|7777|");
  const ActivationOutcome further = ActivateOn(*store, settings, key, drive_changed);
  EXPECT_EQ(further.refusal, Refusal::kActivateNoMovesLeft);
  EXPECT_TRUE(further.licence.text.empty());
  const std::vector<store::Activation> after = entitlements.Activations(1, MustRead());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].line, kDriftedSeatLine);
  EXPECT_TRUE(after[0].may_have_drifted);
}

}  // namespace
}  // namespace machinedata::serve
