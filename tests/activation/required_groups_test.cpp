// An entitlement's required groups: the machine that asks for a seat is the seat's machine only
// when it differs from the seat's first facts in at most the tolerance's groups and in none of the
// required ones, as a licence's check decides it; every licence the seat hands out, a renewed one
// too, carries the required groups; and a machine that gives its seat back is found the same way.
// One row a case (tolerance, required groups, the groups in which the asking machine differs, and
// the answer, written by hand), driven without HTTP on SQLite, on plain SQL and, beside
// tests/support/with_postgres.sh, on PostgreSQL (the tests named Postgres*).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/give_back.h"
#include "licence/licence_text.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// Bit n: group n, as the entitlement keeps them.
constexpr unsigned kAdapter = 1;
constexpr unsigned kProcessor = 2;
constexpr unsigned kWindows = 4;
constexpr unsigned kDriveC = 8;

// The first machine, or the same with the facts of the groups given changed.
std::string Machine(unsigned changed = 0) {
  char line[128];
  std::snprintf(line, sizeof line, "%s|0|%s|586|6|10|%s|1|2|%s|10.0.0.1|10.0.0.254",
                changed & kAdapter ? "00-1A-2B-99-99-99" : "00-1A-2B-00-00-01",
                changed & kProcessor ? "4" : "2", changed & kWindows ? "1000" : "601",
                changed & kDriveC ? "7777" : "1001");
  return line;
}

// The required groups a licence text carries; 0xFF when it is not one.
unsigned RequiredGroupsOf(const std::string& licence) {
  LicenceBytes read;
  if (ReadLicenceText(licence, read) != LicenceTextError::kNone) return 0xFF;
  return read.record.required_groups;
}

struct SeatMatchCase {
  int tolerance;
  unsigned required;
  unsigned differs;  // the groups in which the asking machine differs from the seat's
  bool same;         // the seat's machine
};

constexpr SeatMatchCase kCases[] = {
    {0, 0, 0, true},
    {0, kAdapter | kProcessor | kWindows | kDriveC, 0, true},
    {0, kDriveC, kDriveC, false},
    {1, 0, kDriveC, true},
    {1, 0, kAdapter | kDriveC, false},
    {1, kDriveC, kDriveC, false},
    {1, kDriveC, kAdapter, true},
    {1, kAdapter, kDriveC, true},
    {1, kAdapter, kAdapter, false},
    {1, kWindows, kWindows, false},
    {1, kProcessor, kAdapter, true},
    {2, kAdapter, kProcessor | kWindows, true},
    {2, kAdapter, kAdapter | kDriveC, false},
    {2, kProcessor, kAdapter | kDriveC, true},
    {2, kProcessor, kProcessor, false},
    {2, kProcessor | kWindows, kWindows, false},
    {2, kProcessor | kWindows, kAdapter | kDriveC, true},
    {3, kWindows, kAdapter | kProcessor | kDriveC, true},
    {3, kWindows, kAdapter | kWindows, false},
    {3, kDriveC, kAdapter | kProcessor | kWindows, true},
    {4, 0, kAdapter | kProcessor | kWindows | kDriveC, true},
    {4, kProcessor, kAdapter | kWindows | kDriveC, true},
    {4, kProcessor, kProcessor | kDriveC, false},
    {4, kAdapter, kAdapter, false},
};

class RequiredGroupsTest : public SigningStoreTest {
 protected:
  // A one-seat entitlement of the terms, its licences lasting 30 days, no moves; its key.
  std::string NewEntitlementKey(int tolerance, unsigned required) {
    store::Entitlement entitlement = AcmeEntitlement(1, tolerance);
    entitlement.required_groups = required;
    entitlement.lifetime_days = 30;
    return WithNewKey(entitlement);
  }

  GiveBackOutcome GiveBackOn(const std::string& key, const std::string& line) {
    WrongKeyThrottle wrong_keys(100, 0);
    return GiveBack({*store_, settings_, wrong_keys, "127.0.0.1", TodayInDays()},
                    {key, WindowsPaste(line)});
  }
};

INSTANTIATE_TEST_SUITE_P(Sqlite, RequiredGroupsTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPlainSql), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, RequiredGroupsTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RequiredGroupsTest);

TEST_P(RequiredGroupsTest, AMachineDifferingInARequiredGroupIsNotTheSeatsMachine) {
  for (const SeatMatchCase& c : kCases) {
    SCOPED_TRACE("tolerance " + std::to_string(c.tolerance) + ", required " +
                 std::to_string(c.required) + ", differs " + std::to_string(c.differs));
    const std::string key = NewEntitlementKey(c.tolerance, c.required);
    const ActivationOutcome first = ActivateOn(*store_, settings_, key, Machine());
    ASSERT_EQ(first.refusal, Refusal::kNone);
    EXPECT_EQ(RequiredGroupsOf(first.licence.text), c.required);
    // The seat's licence answers for the asking machine as the seat does.
    EXPECT_EQ(CheckOn(*key_, first.licence.text, Machine(c.differs)).verdict,
              c.same ? LicenceVerdict::kHolds : LicenceVerdict::kMachineDiffers);

    const ActivationOutcome asked = ActivateOn(*store_, settings_, key, Machine(c.differs));
    if (c.same) {
      EXPECT_EQ(asked.refusal, Refusal::kNone);
      EXPECT_TRUE(asked.same_seat);
      EXPECT_EQ(asked.seat, 1);
      // Renewed: signed anew, for the seat's first facts, with the required groups.
      EXPECT_NE(asked.licence.text, first.licence.text);
      EXPECT_EQ(RequiredGroupsOf(asked.licence.text), c.required);
      EXPECT_EQ(CheckOn(*key_, asked.licence.text, Machine()).verdict, LicenceVerdict::kHolds);
    } else {
      // The one seat is held by another machine, listed with the groups that differ.
      EXPECT_EQ(asked.refusal, Refusal::kActivateNoMovesLeft);
      EXPECT_EQ(asked.seats.size(), 1u);
      for (const SeatView& seat : asked.seats) {
        EXPECT_EQ(seat.seat, 1);
        EXPECT_EQ(seat.differing_groups, c.differs);
      }
    }
    const GiveBackOutcome given = GiveBackOn(key, Machine(c.differs));
    EXPECT_EQ(given.refusal, c.same ? Refusal::kNone : Refusal::kNoSeatHere);
    EXPECT_EQ(given.seat, c.same ? 1 : 0);
  }
}

}  // namespace
}  // namespace machinedata::serve
