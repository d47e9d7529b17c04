// Seat numbers without HTTP, on a SQLite file and, beside tests/support/with_postgres.sh, on
// PostgreSQL: each entitlement numbers its seats from 1, a new seat takes the smallest number no
// held seat has (after a vendor's release, the gap), and a moved seat keeps its number.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/activation_key.h"
#include "store/entitlement_store.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

class SeatNumberTest : public SigningStoreTest {
 protected:
  // A new entitlement of the seats, one move a year; its id and key.
  std::int64_t Create(int seats, std::string& key) {
    store::Entitlement entitlement = AcmeEntitlement(seats, 1, 1);
    key = WithNewKey(entitlement);
    return entitlement.id;
  }

  ActivationOutcome Take(const std::string& key, int machine, std::int64_t move_seat = 0) {
    return ActivateText(*store_, settings_, wrong_keys_, key, WindowsPaste(MachineLine(machine)),
                        move_seat);
  }

  // The seat numbers of the entitlement's activations, oldest first, and of those held.
  std::vector<std::int64_t> Numbers(std::int64_t entitlement, bool held_only) {
    std::vector<std::int64_t> numbers;
    for (const store::Activation& seat :
         store::EntitlementStore(*store_).Activations(entitlement, MustRead())) {
      if (!held_only || seat.released_at.empty()) numbers.push_back(seat.seat_number);
    }
    return numbers;
  }

  WrongKeyThrottle wrong_keys_{0, 0};
};

TEST_P(SeatNumberTest, EachEntitlementNumbersItsSeatsFromOneAndFillsGaps) {
  std::string other, key;
  const std::int64_t other_id = Create(5, other);
  for (int machine = 20; machine < 24; ++machine)
    ASSERT_EQ(Take(other, machine).seat, machine - 19);
  const std::int64_t id = Create(3, key);
  for (int machine = 1; machine <= 3; ++machine) {
    const ActivationOutcome taken = Take(key, machine);
    ASSERT_EQ(taken.refusal, Refusal::kNone);
    EXPECT_EQ(taken.seat, machine);
  }
  EXPECT_EQ(Take(key, 2).seat, 2);  // the same machine, its own seat
  // The vendor releases seat 2 (the second activation): the next machine takes 2, not 4.
  const std::vector<store::Activation> activations =
      store::EntitlementStore(*store_).Activations(id, MustRead());
  ASSERT_EQ(activations.size(), 3u);
  std::string error;
  ASSERT_TRUE(store::EntitlementStore(*store_).Release(id, activations[1].id,
                                                       store::kReleasedByVendor, error))
      << error;
  EXPECT_EQ(Take(key, 4).seat, 2);
  // Every seat held: the list gives their numbers, and a move keeps the seat's.
  const ActivationOutcome full = Take(key, 5);
  ASSERT_EQ(full.refusal, Refusal::kActivateSeatsUsed);
  std::vector<std::int64_t> listed;
  for (const SeatView& seat : full.seats) listed.push_back(seat.seat);
  EXPECT_EQ(listed, (std::vector<std::int64_t>{1, 3, 2}));
  EXPECT_EQ(Take(key, 5, 4).refusal, Refusal::kActivateSeatsUsed);  // no seat 4
  const ActivationOutcome moved = Take(key, 5, 3);
  ASSERT_EQ(moved.refusal, Refusal::kNone);
  EXPECT_TRUE(moved.moved);
  EXPECT_EQ(moved.seat, 3);
  EXPECT_EQ(Numbers(id, false), (std::vector<std::int64_t>{1, 2, 3, 2, 3}));
  EXPECT_EQ(Numbers(id, true), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(Numbers(other_id, true), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SeatNumberTest, ::testing::Values(StoreKind::kSqlite), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, SeatNumberTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SeatNumberTest);

}  // namespace
}  // namespace machinedata::serve
