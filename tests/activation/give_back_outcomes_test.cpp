// Every outcome of GiveBack(), one case a row, without HTTP: the machine that holds the seat (or
// one within the tolerance of it) gives it back, free at once for another machine and no move
// spent; a machine beyond the tolerance, a seat already given back, the key mistyped, unknown or
// replaced, the entitlement suspended or past its last day, activation off, wrong keys throttled
// and a text that cannot be read are refused and leave the seat held. On a SQLite file and,
// beside tests/support/with_postgres.sh, on PostgreSQL (the tests named Postgres*).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/activation_key.h"
#include "business/give_back.h"
#include "store/entitlement_store.h"
#include "store/seat_transaction.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

enum class KeySent { kCurrent, kMistyped, kUnknown, kReplaced };
// Who asks: the machine that took the seat, the same with its processor changed (one group, within
// a tolerance of 1), another machine (two groups), or a text cut short.
enum class Sender { kSeatHolder, kWithinTolerance, kBeyondTolerance, kCutShort };

constexpr int kWrongKeysAMinute = 3;

// A row: a one-seat entitlement (tolerance 1, one move a year, no last day, its key current) whose
// seat machine 1 took, what came before the request, the request, and its outcome; then what
// machine 2's activation gets: the seat when it was given back.
struct Case {
  explicit Case(const char* case_name) : name(case_name) {}

  const char* name;
  bool seat_taken = true;
  bool given_back_before = false;
  bool suspended = false;
  std::string expires;
  bool signing_key = true;
  int wrong_keys_before = 0;
  KeySent key = KeySent::kCurrent;
  Sender sender = Sender::kSeatHolder;
  Refusal refusal = Refusal::kNone;
  Refusal next = Refusal::kNone;

  Case NoSeatTaken() { return With(&Case::seat_taken, false); }
  Case GivenBackBefore() { return With(&Case::given_back_before, true); }
  Case Suspended() { return With(&Case::suspended, true); }
  Case LastDay(const std::string& date) { return With(&Case::expires, date); }
  Case NoSigningKey() { return With(&Case::signing_key, false); }
  Case WrongKeys(int count) { return With(&Case::wrong_keys_before, count); }
  Case Sends(KeySent sent) { return With(&Case::key, sent); }
  Case From(Sender who) { return With(&Case::sender, who); }
  // Refused, and the seat still held: machine 2 finds every seat used.
  Case Refused(Refusal why) { return Refused(why, Refusal::kActivateSeatsUsed); }
  Case Refused(Refusal why, Refusal then) {
    Case changed = With(&Case::refusal, why);
    changed.next = then;
    return changed;
  }

  template <typename Value>
  Case With(Value Case::*member, const Value& value) const {
    Case changed = *this;
    changed.*member = value;
    return changed;
  }
};

std::string LineOf(Sender sender) {
  std::string line = MachineLine(1);
  if (sender == Sender::kBeyondTolerance) return MachineLine(3);
  if (sender == Sender::kWithinTolerance) line.replace(line.find("|0|2|"), 5, "|0|4|");
  return line;
}

class GiveBackOutcomeTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSigningKey(*key_)); }

  GiveBackOutcome GiveBackText(store::ReceiptStore& store, const LicenceSettings& settings,
                               const std::string& key, const std::string& text) {
    return GiveBack({store, settings, *wrong_keys_, "127.0.0.1", TodayInDays()}, {key, text});
  }

  void Expect(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<store::ReceiptStore> store = stores_.Open();
    ASSERT_NE(store, nullptr);
    store::EntitlementStore entitlements(*store);
    store::Entitlement entitlement = AcmeEntitlement(1, 1, 1);
    const std::string key = NewActivationKey();
    std::string error;
    ASSERT_TRUE(entitlements.Create(entitlement, ActivationKeyHash(key), error)) << error;
    LicenceSettings settings;
    settings.key = key_;
    wrong_keys_ = std::make_unique<WrongKeyThrottle>(kWrongKeysAMinute, 0);
    if (c.seat_taken) {
      ASSERT_EQ(ActivateOn(*store, settings, key, MachineLine(1)).refusal, Refusal::kNone);
    }
    if (c.given_back_before) {
      ASSERT_EQ(GiveBackText(*store, settings, key, WindowsPaste(MachineLine(1))).refusal,
                Refusal::kNone);
    }
    entitlement.suspended = c.suspended;
    entitlement.expires = c.expires;
    int seats_in_use = 0;
    ASSERT_TRUE(entitlements.Update(entitlement, seats_in_use, error)) << error;
    if (c.key == KeySent::kReplaced) {
      ASSERT_TRUE(
          entitlements.ReplaceKey(entitlement.id, ActivationKeyHash(NewActivationKey()), error))
          << error;
    }
    if (!c.signing_key) settings.key = nullptr;
    for (int i = 0; i < c.wrong_keys_before; ++i) {
      ASSERT_EQ(
          GiveBackText(*store, settings, NewActivationKey(), WindowsPaste(MachineLine(1))).refusal,
          Refusal::kActivateKeyUnknown);
    }
    std::string sent_key = key;
    if (c.key == KeySent::kMistyped) sent_key[4] = 'U';  // not a character of the keys' base32
    if (c.key == KeySent::kUnknown) sent_key = NewActivationKey();
    std::string text = WindowsPaste(LineOf(c.sender));
    if (c.sender == Sender::kCutShort) text.resize(30);
    const std::int64_t receipts_before = ReceiptCount(*store);

    const GiveBackOutcome outcome = GiveBackText(*store, settings, sent_key, text);

    EXPECT_EQ(outcome.refusal, c.refusal);
    const bool given_back = c.refusal == Refusal::kNone;
    EXPECT_EQ(outcome.seat, given_back ? 1 : 0);  // the entitlement's one seat
    EXPECT_EQ(outcome.throttle_seconds > 0, c.refusal == Refusal::kActivateThrottled);
    // Giving back keeps no text and spends no move; the seat says who gave it back.
    EXPECT_EQ(ReceiptCount(*store), receipts_before);
    const std::optional<store::Entitlement> after = entitlements.Find(entitlement.id, MustRead());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->seats_used, c.seat_taken && !given_back && !c.given_back_before ? 1 : 0);
    if (c.seat_taken) {
      const store::Activation held = entitlements.Activations(entitlement.id, MustRead()).at(0);
      const bool released = given_back || c.given_back_before;
      EXPECT_EQ(held.released_by, released ? "machine" : "");
      EXPECT_EQ(held.released_at.empty(), !released);
    }
    EXPECT_EQ(MovesSpent(entitlements, key, c.key), 0);
    // The seat is free at once for another machine.
    WrongKeyThrottle fresh(100, 0);
    EXPECT_EQ(ActivateText(*store, settings, fresh, key, WindowsPaste(MachineLine(2))).refusal,
              c.next);
  }

  // The moves spent within the year, read in the entitlement's transaction; 0 for a replaced key,
  // which opens none.
  static int MovesSpent(store::EntitlementStore& entitlements, const std::string& key,
                        KeySent sent) {
    int moves = 0;
    std::string error;
    const store::KeyState state = entitlements.WithSeats(
        ActivationKeyHash(key),
        [&](store::SeatTransaction& seats) {
          EXPECT_TRUE(seats.CountMovesInLastYear(moves));
          return false;
        },
        error);
    EXPECT_EQ(state,
              sent == KeySent::kReplaced ? store::KeyState::kReplaced : store::KeyState::kCurrent)
        << error;
    return moves;
  }

  FreshStores stores_{GetParam()};
  std::shared_ptr<SigningKey> key_ = std::make_shared<SigningKey>();
  std::unique_ptr<WrongKeyThrottle> wrong_keys_;
};

INSTANTIATE_TEST_SUITE_P(Sqlite, GiveBackOutcomeTest, ::testing::Values(StoreKind::kSqlite),
                         StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, GiveBackOutcomeTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GiveBackOutcomeTest);

TEST_P(GiveBackOutcomeTest, EachRequestGetsItsOutcome) {
  using R = Refusal;
  const Case cases[] = {
      Case("the machine that holds the seat"),
      Case("the machine within the tolerance").From(Sender::kWithinTolerance),
      Case("a machine beyond the tolerance").From(Sender::kBeyondTolerance).Refused(R::kNoSeatHere),
      Case("no seat taken").NoSeatTaken().Refused(R::kNoSeatHere, R::kNone),
      Case("given back already").GivenBackBefore().Refused(R::kNoSeatHere, R::kNone),
      Case("mistyped key").Sends(KeySent::kMistyped).Refused(R::kActivateKeyMistyped),
      Case("unknown key").Sends(KeySent::kUnknown).Refused(R::kActivateKeyUnknown),
      Case("replaced key")
          .Sends(KeySent::kReplaced)
          .Refused(R::kActivateKeyReplaced, R::kActivateKeyReplaced),
      Case("suspended").Suspended().Refused(R::kActivateKeySuspended, R::kActivateKeySuspended),
      Case("last day passed")
          .LastDay("2020-01-01")
          .Refused(R::kActivateExpired, R::kActivateExpired),
      Case("activation off").NoSigningKey().Refused(R::kActivateOff, R::kActivateOff),
      Case("wrong keys below the limit").WrongKeys(kWrongKeysAMinute - 1),
      Case("wrong keys at the limit").WrongKeys(kWrongKeysAMinute).Refused(R::kActivateThrottled),
      Case("text cut short").From(Sender::kCutShort).Refused(R::kUnreadable),
  };
  for (const Case& c : cases) Expect(c);
}

}  // namespace
}  // namespace machinedata::serve
