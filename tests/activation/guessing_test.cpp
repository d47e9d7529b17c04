// What guessing and flooding activation keys cost: activations spend the address's budget of
// pasted texts; wrong keys are held per address and, once the site's budget is spent, for every
// address that guessed, while a right key from another address still activates; a wrong key is a
// read of the store, never a write transaction (on SQLite and, beside
// tests/support/with_postgres.sh, on PostgreSQL); and the throttle's rules at given moments.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "activation_test_support.h"
#include "activation_without_http.h"
#include "business/activation_key.h"
#include "business/rate_limits.h"
#include "serve_test_support.h"
#include "store/entitlement_store.h"
#include "test_helpers.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const std::string kVendorPassword = "guessers pay, customers do not";
const char kJson[] = "application/json";
constexpr int kReceiptsAMinute = 6;  // more than the wrong keys an address may send
constexpr int kWrongKeysPerAddress = 5;
constexpr int kSiteWrongKeys = 20;

class GuessingSiteTest : public IssuingWebsiteTest {
 protected:
  GuessingSiteTest() : IssuingWebsiteTest(kVendorPassword) {}

  void SetWebsiteOptions(WebsiteOptions& options) override {
    options.routes.behind_proxy = true;
    options.routes.max_receipts_per_minute = kReceiptsAMinute;
    options.routes.max_wrong_keys_per_address = kWrongKeysPerAddress;
    options.routes.max_site_wrong_keys_per_minute = kSiteWrongKeys;
  }

  // A new entitlement of many seats; its key.
  std::string NewKey() {
    httplib::Result made = Vendor().Post("/api/vendor/entitlements",
                                         "{\"product\": \"Acme\", \"seats\": 1000}", kJson);
    EXPECT_TRUE(made);
    if (!made) return {};
    EXPECT_EQ(made->status, 201) << made->body;
    return FirstMatch(made->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
  }

  // The status of an activation of machine n with the key from the address; its Retry-After.
  int ActivateFrom(const std::string& address, const std::string& key, int n,
                   int* retry_after = nullptr) {
    httplib::Result answer =
        site_->Client().Post("/api/activate", {{"X-Forwarded-For", address}},
                             ActivationBody(key, PastedText(MachineLine(n))) + "}", kJson);
    if (!answer) return 0;
    if (retry_after != nullptr)
      *retry_after = std::atoi(answer->get_header_value("Retry-After").c_str());
    return answer->status;
  }

  // Wrong keys sent by the addresses, `each` from every one, in the order the loops give; the
  // answers that looked the key up (404) and those held back (429), nothing else.
  struct Counted {
    int looked_up = 0;
    int held = 0;
  };
  Counted Guess(const std::vector<std::string>& addresses, int each, bool round_robin) {
    Counted counted;
    const int outer = round_robin ? each : static_cast<int>(addresses.size());
    const int inner = round_robin ? static_cast<int>(addresses.size()) : each;
    for (int o = 0; o < outer; ++o) {
      for (int i = 0; i < inner; ++i) {
        const std::string& address = addresses[round_robin ? i : o];
        const int status = ActivateFrom(address, NewActivationKey(), 1);
        counted.looked_up += status == 404 ? 1 : 0;
        counted.held += status == 429 ? 1 : 0;
        EXPECT_TRUE(status == 404 || status == 429) << address << ": " << status;
      }
    }
    return counted;
  }

  std::int64_t ReceiptCount() {
    std::int64_t total = 0;
    site_->store().List({}, 0, 1, total, MustRead());
    return total;
  }
};

std::vector<std::string> Addresses(const std::string& prefix, int count) {
  std::vector<std::string> addresses;
  for (int i = 1; i <= count; ++i) addresses.push_back(prefix + std::to_string(i));
  return addresses;
}

// Activations, seats given back and pastes share the address's budget: beyond it the JSON and the
// form get 429 with Retry-After, store nothing, and another address is not held back.
TEST_F(GuessingSiteTest, ActivationsSpendTheAddresssBudgetOfPastedTexts) {
  const std::string key = NewKey();
  httplib::Client client = site_->Client();
  const httplib::Headers from = {{"X-Forwarded-For", "10.9.0.1"}};
  ASSERT_EQ(client.Post("/api/received", from, PastedText(MachineLine(1)), "text/plain")->status,
            201);
  for (int n = 2; n <= kReceiptsAMinute; ++n) EXPECT_EQ(ActivateFrom("10.9.0.1", key, n), 201);
  const std::int64_t stored = ReceiptCount();
  int retry_after = 0;
  EXPECT_EQ(ActivateFrom("10.9.0.1", key, 50, &retry_after), 429);
  EXPECT_GE(retry_after, 1);
  EXPECT_LE(retry_after, 60);
  const httplib::Result form = client.Post(
      "/activate", from, FormBody({{"key", key}, {"text", PastedText(MachineLine(51))}}),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 429);
  EXPECT_TRUE(form->has_header("Retry-After"));
  EXPECT_TRUE(Contains(form->body, "Too many texts")) << form->body;
  // Giving a seat back spends the same budget.
  const httplib::Result given = client.Post(
      "/api/deactivate", from, ActivationBody(key, PastedText(MachineLine(2))) + "}", kJson);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->status, 429) << given->body;
  EXPECT_TRUE(given->has_header("Retry-After"));
  EXPECT_EQ(ReceiptCount(), stored);
  EXPECT_EQ(ActivateFrom("10.9.0.2", key, 52), 201);
}

// Many addresses guessing in turn, each in a /24 of its own: once the site's budget is spent, each
// is looked up only until its first wrong key, so the lookups are the site's budget plus at most
// one a neighbourhood, far fewer than the guesses; a right key from another neighbourhood still
// activates, and a wrong one from there is looked up once and then held, with Retry-After; a
// neighbour of a guesser is held at once.
TEST_F(GuessingSiteTest, SiteBudgetHoldsManyAddressesButNotAFreshCustomer) {
  const std::string key = NewKey();
  std::vector<std::string> addresses;
  for (int n = 1; n <= 40; ++n) addresses.push_back("10.1." + std::to_string(n) + ".1");
  const Counted counted = Guess(addresses, 4, true);
  // The first round spends the budget and looks up every address once; no later round is looked
  // up.
  EXPECT_EQ(counted.looked_up, 40);
  EXPECT_EQ(counted.held, 3 * 40);
  EXPECT_EQ(ActivateFrom("10.2.0.1", key, 7), 201);
  int retry_after = 0;
  EXPECT_EQ(ActivateFrom("10.2.0.2", NewActivationKey(), 8), 404);
  EXPECT_EQ(ActivateFrom("10.2.0.2", NewActivationKey(), 8, &retry_after), 429);
  EXPECT_GE(retry_after, 1);
  EXPECT_LE(retry_after, 60);
  const httplib::Result form = site_->Client().Post(
      "/activate", {{"X-Forwarded-For", "10.2.0.2"}, {"Accept-Language", "pl"}},
      FormBody({{"key", key}, {"text", PastedText(MachineLine(8))}}),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 429);
  EXPECT_TRUE(form->has_header("Retry-After"));
  EXPECT_TRUE(Contains(form->body, "Odczekaj minutę")) << form->body;
  // Held by the site's budget, the address's right key waits too: it guessed; so does a neighbour.
  EXPECT_EQ(ActivateFrom("10.2.0.2", key, 8), 429);
  EXPECT_EQ(ActivateFrom("10.1.7.9", key, 9), 429);
}

// X-Forwarded-For rotated behind --behind-proxy, each address guessing until held: within one /24
// the first addresses spend the site's budget at the per-address limit and the later ones get no
// lookup at all; rotated over /24s, each new /24 gets one.
TEST_F(GuessingSiteTest, RotatedForwardedForIsHeldLikewise) {
  const std::string key = NewKey();
  const Counted within = Guess(Addresses("192.0.2.", 30), kWrongKeysPerAddress, false);
  EXPECT_EQ(within.looked_up, kSiteWrongKeys);
  EXPECT_EQ(within.held, 30 * kWrongKeysPerAddress - kSiteWrongKeys);
  std::vector<std::string> spread;
  for (int n = 1; n <= 10; ++n) spread.push_back("198.51." + std::to_string(n) + ".1");
  const Counted across = Guess(spread, kWrongKeysPerAddress, false);
  EXPECT_EQ(across.looked_up, 10);
  EXPECT_EQ(across.held, 10 * (kWrongKeysPerAddress - 1));
  EXPECT_EQ(ActivateFrom("203.0.113.7", key, 9), 201);
}

// A wrong key, unknown or replaced, begins no write transaction; a right one begins one.
class WrongKeyStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  FreshStores stores_{GetParam()};
};

TEST_P(WrongKeyStoreTest, WrongKeysBeginNoWriteTransaction) {
  const std::unique_ptr<store::ReceiptStore> store = stores_.Open();
  ASSERT_NE(store, nullptr);
  store::EntitlementStore entitlements(*store);
  store::Entitlement entitlement = AcmeEntitlement(5);
  const std::string key = NewActivationKey();
  const std::string replaced = NewActivationKey();
  std::string error;
  ASSERT_TRUE(entitlements.Create(entitlement, ActivationKeyHash(replaced), error)) << error;
  ASSERT_TRUE(entitlements.ReplaceKey(entitlement.id, ActivationKeyHash(key), error)) << error;
  const auto signing_key = std::make_shared<SigningKey>();
  ASSERT_TRUE(MakeSigningKey(*signing_key));
  LicenceSettings settings;
  settings.key = signing_key;
  WrongKeyThrottle no_limit(0, 0);
  const std::int64_t before = store->WritesBegun();
  for (int i = 0; i < 50; ++i) {
    const std::string& sent = i % 2 == 0 ? NewActivationKey() : replaced;
    const Refusal refusal =
        ActivateText(*store, settings, no_limit, sent, WindowsPaste(MachineLine(1))).refusal;
    EXPECT_TRUE(refusal == Refusal::kActivateKeyUnknown || refusal == Refusal::kActivateKeyReplaced)
        << i;
  }
  EXPECT_EQ(store->WritesBegun(), before);
  EXPECT_EQ(ActivateText(*store, settings, no_limit, key, WindowsPaste(MachineLine(1))).refusal,
            Refusal::kNone);
  EXPECT_EQ(store->WritesBegun(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, WrongKeyStoreTest, ::testing::Values(StoreKind::kSqlite),
                         StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, WrongKeyStoreTest, ::testing::ValuesIn(PostgresWhenRunning()),
                         StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WrongKeyStoreTest);

enum class Step { kAsk, kWrong, kMistyped };

// The throttle's rules, one step a row at a given moment: "a" and "b" guess, "c" is a customer.
TEST(WrongKeyThrottle, HoldsAddressesThatGuessedOnceTheSiteIsSpent) {
  WrongKeyThrottle throttle(3, 4);
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const struct {
    const char* address;
    int second;
    Step step;
    int wait;  // kAsk: the seconds it must wait
  } steps[] = {
      {"a", 0, Step::kWrong, 0},
      {"a", 10, Step::kWrong, 0},
      {"a", 10, Step::kAsk, 0},  // two looked up: below its limit and the site's
      {"a", 20, Step::kMistyped, 0},
      {"a", 20, Step::kAsk, 40},  // three wrong ones, one mistyped: its own limit
      {"b", 30, Step::kWrong, 0},
      {"b", 30, Step::kAsk, 0},  // the site has three looked up
      {"c", 32, Step::kMistyped, 0},
      {"c", 32, Step::kAsk, 0},  // a mistyped key spends nothing of the site's
      {"b", 35, Step::kWrong, 0},
      {"b", 35, Step::kAsk, 25},  // the site's four are spent: b guessed, so it waits for the
                                  // site's minute, over before its own
      {"c", 35, Step::kAsk, 0},   // c gave no key the store was asked for: it may try
      {"c", 36, Step::kWrong, 0},
      {"c", 36, Step::kAsk, 24},  // now it guessed too
      {"a", 59, Step::kAsk, 1},
      {"a", 60, Step::kAsk, 0},  // a's minute is over
      {"b", 60, Step::kAsk, 0},  // the site's minute is over
      {"b", 61, Step::kWrong, 0},
      {"b", 61, Step::kAsk, 29},  // its third wrong key within its minute (from 30 s)
  };
  for (const auto& s : steps) {
    const auto now = start + std::chrono::seconds(s.second);
    if (s.step == Step::kAsk) {
      EXPECT_EQ(throttle.WaitSeconds(s.address, now), s.wait) << s.address << " at " << s.second;
    } else {
      throttle.CountWrongKey(s.address, s.step == Step::kWrong, now);
    }
  }
}

// Once the site's budget is spent, a neighbourhood (IPv4 /24, IPv6 /48) whose address guessed is
// held too, from the minute of its first looked-up key; another one is not.
TEST(WrongKeyThrottle, HoldsTheNeighboursOfAGuesserOnceTheSiteIsSpent) {
  WrongKeyThrottle throttle(0, 2);
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  throttle.CountWrongKey("192.0.2.1", true, start);
  throttle.CountWrongKey("2001:db8:1:2::/64", true, start + std::chrono::seconds(10));
  const auto now = start + std::chrono::seconds(20);
  const struct {
    const char* address;
    int wait;
  } asked[] = {
      {"192.0.2.77", 40},     {"192.0.3.1", 0},         {"2001:db8:1:9::/64", 40},
      {"2001:db8:2::/64", 0}, {"::ffff:192.0.2.5", 40},
  };
  for (const auto& a : asked) EXPECT_EQ(throttle.WaitSeconds(a.address, now), a.wait) << a.address;
}

}  // namespace
}  // namespace machinedata::serve
