// Every outcome of Activate(), one case a row, without HTTP: each refusal (the key mistyped,
// unknown, replaced; the entitlement suspended or expired; the text unreadable, pasted twice or
// UTF-16; activation off; wrong keys throttled; every seat used, with the seats and the moves left;
// no move left) and each licence (a new seat, the same machine's seat, a seat moved), on a SQLite
// file and, beside tests/support/with_postgres.sh, on PostgreSQL (the tests named Postgres*).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/activation.h"
#include "business/activation_key.h"
#include "store/entitlement_store.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

enum class KeySent { kCurrent, kMistyped, kUnknown, kReplaced };
enum class TextSent { kPasted, kCutShort, kPastedTwice, kUtf16 };
// What the machine got: no seat (refused), a new one, its own again, or one moved to it.
enum class Seat { kNone, kNew, kSame, kMoved };

// Wrong keys an address may send within a minute.
constexpr int kWrongKeysAMinute = 3;
// The groups in which MachineLine(n) and MachineLine(m) differ: network adapter (0), drive C: (3).
constexpr unsigned kAdapterAndDrive = 0b1001;

// A row: the entitlement (two seats, tolerance 1, one move a year, no last day, its key current),
// what came before the request, the request (machine 1's text as pasted, with the key) and the
// outcome, each as the row changes it.
struct Case {
  explicit Case(const char* case_name) : name(case_name) {}

  const char* name;
  // Before.
  int moves_per_year = 1;
  bool suspended = false;
  std::string expires;
  bool signing_key = true;
  std::vector<std::pair<int, std::int64_t>> taken;  // machines licensed in turn, and the seat moved
  int wrong_keys_before = 0;
  // The request.
  KeySent key = KeySent::kCurrent;
  TextSent text = TextSent::kPasted;
  int machine = 1;
  std::int64_t move_seat = 0;
  // The outcome.
  Refusal refusal = Refusal::kNone;
  Seat seat = Seat::kNone;
  int seats_used = 0;  // after the request
  std::vector<std::int64_t> listed;
  int moves_left = 0;

  // Each gives back the row with what it names changed.
  Case NoMoves() { return With(&Case::moves_per_year, 0); }
  Case Suspended() { return With(&Case::suspended, true); }
  Case LastDay(const std::string& date) { return With(&Case::expires, date); }
  Case NoSigningKey() { return With(&Case::signing_key, false); }
  Case WrongKeys(int count) { return With(&Case::wrong_keys_before, count); }
  Case Sends(KeySent sent) { return With(&Case::key, sent); }
  Case Sends(TextSent sent) { return With(&Case::text, sent); }
  Case From(int sending_machine) { return With(&Case::machine, sending_machine); }
  Case Moving(std::int64_t seat) { return With(&Case::move_seat, seat); }
  // Refused before any seat was taken: none is held.
  Case Refused(Refusal why) { return With(&Case::refusal, why); }
  Case Taken(const std::vector<int>& machines) {
    for (int m : machines) taken.emplace_back(m, 0);
    return *this;
  }
  Case MovedOnto(int moved_machine, std::int64_t seat_moved) {
    taken.emplace_back(moved_machine, seat_moved);
    return *this;
  }
  // Every seat used: refused with the seats listed, by activation, and the moves left.
  Case AllSeatsUsed(const std::vector<std::int64_t>& seats, int moves) {
    refusal = Refusal::kActivateSeatsUsed;
    listed = seats;
    seats_used = static_cast<int>(seats.size());
    moves_left = moves;
    return *this;
  }
  // Every seat used and no move left within the year: refused with the seats listed.
  Case NoMoveLeft(const std::vector<std::int64_t>& seats) {
    refusal = Refusal::kActivateNoMovesLeft;
    listed = seats;
    seats_used = static_cast<int>(seats.size());
    return *this;
  }
  Case Gets(Seat got, int seats_used_after) {
    seat = got;
    seats_used = seats_used_after;
    return *this;
  }

  template <typename Value>
  Case With(Value Case::*member, const Value& value) const {
    Case changed = *this;
    changed.*member = value;
    return changed;
  }
};

// The text a customer sends for the machine.
std::string TextOf(TextSent sent, int machine) {
  const std::string pasted = WindowsPaste(MachineLine(machine));
  switch (sent) {
    case TextSent::kPasted:
      return pasted;
    case TextSent::kCutShort:
      return pasted.substr(0, 30);
    case TextSent::kPastedTwice:
      return pasted + "\r\n" + pasted;
    case TextSent::kUtf16: {
      std::string utf16 = "\xFF\xFE";
      for (char c : pasted) {
        utf16 += c;
        utf16 += '\0';
      }
      return utf16;
    }
  }
  return pasted;
}

class ActivationOutcomeTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSigningKey(*key_)); }

  void Expect(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<store::ReceiptStore> store = stores_.Open();
    ASSERT_NE(store, nullptr);
    store::EntitlementStore entitlements(*store);
    store::Entitlement entitlement = AcmeEntitlement(2, 1, c.moves_per_year);
    entitlement.suspended = c.suspended;
    entitlement.expires = c.expires;
    const std::string key = NewActivationKey();
    std::string error;
    ASSERT_TRUE(entitlements.Create(entitlement, ActivationKeyHash(key), error)) << error;
    if (c.key == KeySent::kReplaced) {
      ASSERT_TRUE(
          entitlements.ReplaceKey(entitlement.id, ActivationKeyHash(NewActivationKey()), error))
          << error;
    }
    LicenceSettings settings;
    if (c.signing_key) settings.key = key_;
    WrongKeyThrottle wrong_keys(kWrongKeysAMinute, 0);

    std::map<int, std::string> licence_of;
    for (const auto& [machine, seat_moved] : c.taken) {
      const ActivationOutcome first = ActivateText(*store, settings, wrong_keys, key,
                                                   TextOf(TextSent::kPasted, machine), seat_moved);
      ASSERT_EQ(first.refusal, Refusal::kNone) << "machine " << machine;
      licence_of[machine] = first.licence.text;
    }
    for (int i = 0; i < c.wrong_keys_before; ++i) {
      EXPECT_EQ(ActivateText(*store, settings, wrong_keys, NewActivationKey(),
                             TextOf(TextSent::kPasted, c.machine))
                    .refusal,
                Refusal::kActivateKeyUnknown);
    }
    std::string sent_key = key;
    if (c.key == KeySent::kMistyped) sent_key[4] = 'U';  // not a character of the keys' base32
    if (c.key == KeySent::kUnknown) sent_key = NewActivationKey();
    const std::int64_t receipts_before = ReceiptCount(*store);

    const ActivationOutcome outcome = ActivateText(*store, settings, wrong_keys, sent_key,
                                                   TextOf(c.text, c.machine), c.move_seat);

    EXPECT_EQ(outcome.refusal, c.refusal);
    EXPECT_EQ(outcome.same_seat, c.seat == Seat::kSame);
    EXPECT_EQ(outcome.moved, c.seat == Seat::kMoved);
    // The seats and the moves left are the answer's only when every seat is used.
    if (c.refusal == Refusal::kActivateSeatsUsed || c.refusal == Refusal::kActivateNoMovesLeft) {
      std::vector<std::int64_t> listed;
      for (const SeatView& seat : outcome.seats) {
        listed.push_back(seat.seat);
        EXPECT_EQ(seat.differing_groups, kAdapterAndDrive) << seat.seat;
      }
      EXPECT_EQ(listed, c.listed);
      EXPECT_EQ(outcome.moves_left, c.moves_left);
    }
    EXPECT_EQ(outcome.throttle_seconds > 0, c.refusal == Refusal::kActivateThrottled);
    const std::optional<store::Entitlement> after = entitlements.Find(entitlement.id, MustRead());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->seats_used, c.seats_used);
    const bool licensed = c.seat != Seat::kNone;
    EXPECT_EQ(ReceiptCount(*store), receipts_before + (licensed ? 1 : 0));
    if (!licensed) {
      EXPECT_TRUE(outcome.licence.text.empty());
      return;
    }
    EXPECT_FALSE(outcome.private_link_token.empty());
    const LicenceCheck check = CheckOn(*key_, outcome.licence.text, MachineLine(c.machine));
    EXPECT_EQ(check.verdict, LicenceVerdict::kHolds);
    EXPECT_EQ(check.differing_groups, 0u);
    if (c.seat == Seat::kSame) {
      EXPECT_EQ(outcome.licence.text, licence_of[c.machine]);
    }
  }

  FreshStores stores_{GetParam()};
  std::shared_ptr<SigningKey> key_ = std::make_shared<SigningKey>();
};

INSTANTIATE_TEST_SUITE_P(Sqlite, ActivationOutcomeTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPlainSql), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, ActivationOutcomeTest,
                         ::testing::ValuesIn(PostgresWhenRunning()), StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ActivationOutcomeTest);

TEST_P(ActivationOutcomeTest, EachRequestGetsItsOutcome) {
  using R = Refusal;
  const Case cases[] = {
      Case("mistyped key").Sends(KeySent::kMistyped).Refused(R::kActivateKeyMistyped),
      Case("unknown key").Sends(KeySent::kUnknown).Refused(R::kActivateKeyUnknown),
      Case("replaced key").Sends(KeySent::kReplaced).Refused(R::kActivateKeyReplaced),
      Case("suspended").Suspended().Refused(R::kActivateKeySuspended),
      Case("last day passed").LastDay("2020-01-01").Refused(R::kActivateExpired),
      Case("last day to come").LastDay("2099-12-31").Gets(Seat::kNew, 1),
      Case("text cut short").Sends(TextSent::kCutShort).Refused(R::kUnreadable),
      Case("text pasted twice").Sends(TextSent::kPastedTwice).Refused(R::kPastedTwice),
      Case("UTF-16 text").Sends(TextSent::kUtf16).Refused(R::kUtf16),
      Case("activation off").NoSigningKey().Refused(R::kActivateOff),
      Case("wrong keys below the limit").WrongKeys(kWrongKeysAMinute - 1).Gets(Seat::kNew, 1),
      Case("wrong keys at the limit").WrongKeys(kWrongKeysAMinute).Refused(R::kActivateThrottled),
      Case("a free seat").Taken({1}).From(2).Gets(Seat::kNew, 2),
      Case("the same machine").Taken({1}).From(1).Gets(Seat::kSame, 1),
      Case("all seats used").Taken({1, 2}).From(3).AllSeatsUsed({1, 2}, 1),
      Case("no such seat to move").Taken({1, 2}).From(3).Moving(7).AllSeatsUsed({1, 2}, 1),
      Case("a move").Taken({1, 2}).From(3).Moving(1).Gets(Seat::kMoved, 2),
      Case("no moves").NoMoves().Taken({1, 2}).From(3).Moving(1).NoMoveLeft({1, 2}),
      Case("move used up").Taken({1, 2}).MovedOnto(3, 1).From(4).Moving(2).NoMoveLeft({2, 1}),
  };
  for (const Case& c : cases) Expect(c);
}

}  // namespace
}  // namespace machinedata::serve
