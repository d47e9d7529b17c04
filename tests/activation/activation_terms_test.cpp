// The entitlement's terms as Activate() applies them, without HTTP: a licence ends on the earlier
// of the entitlement's last day and its lifetime from today; the last day itself activates and the
// day after it does not; and a mistyped key (a wrong check character), whether sent to activate or
// to give a seat back, counts towards the wrong keys' throttle as an unknown one does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/activation_key.h"
#include "business/give_back.h"
#include "licence/licence_record.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// The day n days from today, as an entitlement and a licence write it.
std::string DayFromToday(int days) { return FormatDate(TodayInDays() + days).chars; }

class ActivationTermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSigningKey(*key_));
    settings_.key = key_;
  }

  // A fresh store with a one-seat entitlement of the terms; its key.
  std::string StoreWithEntitlement(const std::string& expires, int lifetime_days) {
    store_ = stores_.Open();
    EXPECT_NE(store_, nullptr);
    if (store_ == nullptr) return {};
    store::Entitlement entitlement;
    entitlement.product = "Acme";
    entitlement.expires = expires;
    entitlement.lifetime_days = lifetime_days;
    const std::string key = NewActivationKey();
    std::string error;
    EXPECT_TRUE(store::EntitlementStore(*store_).Create(entitlement, ActivationKeyHash(key), error))
        << error;
    return key;
  }

  FreshStores stores_{StoreKind::kSqlite};
  std::unique_ptr<store::ReceiptStore> store_;
  std::shared_ptr<SigningKey> key_ = std::make_shared<SigningKey>();
  LicenceSettings settings_;
};

TEST_F(ActivationTermsTest, LicenceEndsOnTheEarlierOfTheLastDayAndTheLifetime) {
  const struct {
    const char* name;
    std::string last_day;
    int lifetime_days;
    std::string licence_expires;  // empty: never
  } kCases[] = {
      {"the last day first", DayFromToday(10), 30, DayFromToday(10)},
      {"the lifetime first", DayFromToday(40), 30, DayFromToday(30)},
      {"both on one day", DayFromToday(30), 30, DayFromToday(30)},
      {"a lifetime alone", "", 30, DayFromToday(30)},
      {"a last day alone", DayFromToday(10), 0, DayFromToday(10)},
      {"neither", "", 0, ""},
      {"today the last day", DayFromToday(0), 30, DayFromToday(0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string key = StoreWithEntitlement(c.last_day, c.lifetime_days);
    ASSERT_NE(store_, nullptr);
    const ActivationOutcome outcome = ActivateOn(*store_, settings_, key, MachineLine(1));
    ASSERT_EQ(outcome.refusal, Refusal::kNone);
    EXPECT_EQ(outcome.licence.expires, c.licence_expires);
    EXPECT_EQ(CheckOn(*key_, outcome.licence.text, MachineLine(1)).verdict, LicenceVerdict::kHolds);
  }
}

TEST_F(ActivationTermsTest, TheLastDayActivatesAndTheDayAfterDoesNot) {
  const struct {
    int last_day;  // from today
    Refusal refusal;
  } kCases[] = {
      {1, Refusal::kNone},
      {0, Refusal::kNone},
      {-1, Refusal::kActivateExpired},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.last_day);
    const std::string key = StoreWithEntitlement(DayFromToday(c.last_day), 0);
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(ActivateOn(*store_, settings_, key, MachineLine(1)).refusal, c.refusal);
  }
}

TEST_F(ActivationTermsTest, MistypedKeysCountTowardsTheThrottleAsUnknownOnesDo) {
  constexpr int kWrongKeysAMinute = 3;
  const std::string key = StoreWithEntitlement("", 0);
  ASSERT_NE(store_, nullptr);
  // The check character changed: the key reads as mistyped before the store is asked.
  std::string mistyped = key;
  mistyped.back() = mistyped.back() == '0' ? '1' : '0';
  const std::string text = WindowsPaste(MachineLine(1));
  for (bool giving_back : {false, true}) {
    SCOPED_TRACE(giving_back ? "giving back" : "activating");
    WrongKeyThrottle wrong_keys(kWrongKeysAMinute, 0);
    // Every request at one moment, so that the minute cannot end between them on a slow machine.
    const ActivationContext context{*store_,     settings_,     wrong_keys,
                                    "127.0.0.1", TodayInDays(), std::chrono::steady_clock::now()};
    for (int i = 0; i < kWrongKeysAMinute; ++i) {
      const Refusal refusal = giving_back ? GiveBack(context, {mistyped, text}).refusal
                                          : Activate(context, {mistyped, text, 0}).refusal;
      EXPECT_EQ(refusal, Refusal::kActivateKeyMistyped) << i;
    }
    const ActivationOutcome right = Activate(context, {key, text, 0});
    EXPECT_EQ(right.refusal, Refusal::kActivateThrottled);
    EXPECT_GT(right.throttle_seconds, 0);
  }
}

}  // namespace
}  // namespace machinedata::serve
