// Who may see the vendor's views: the password compared whole, wrong passwords throttled per
// address, per IPv6 /64 and for the whole site, and the vendor's networks with or without a proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "business/rate_limits.h"
#include "http/networks.h"
#include "safety_fixture.h"
#include "serve/vendor_password.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;
// The password, not the route guard of that name in serve/routes.h.
using testing_support::kVendorPassword;

TEST(SameSecret, ComparesWholeTextsOfAnyLength) {
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {kVendorPassword, kVendorPassword, true},
      {"", "", true},
      {kVendorPassword, kVendorPassword + "x", false},
      {kVendorPassword, kVendorPassword.substr(0, kVendorPassword.size() - 1), false},
      {kVendorPassword, "", false},
      {std::string(100, 'a'), std::string(99, 'a') + "b", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameSecret(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Ten wrong passwords a minute from one address are answered 401; the eleventh, and then even
// the right one, 429 with Retry-After; other addresses are not held back, and asking without a
// password is not counted.
TEST_F(SafetyTest, WrongPasswordsAreThrottledPerAddress) {
  WebsiteOptions options = Options();
  options.routes.behind_proxy = true;
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  for (int i = 0; i < 12; ++i) {
    httplib::Result asked = client.Get("/api/vendor/received", {{"X-Forwarded-For", "10.0.0.1"}});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 401);
  }
  for (int i = 1; i <= 10; ++i) {
    httplib::Result wrong = client.Get("/api/vendor/received", VendorFrom("wrong", "10.0.0.1"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401) << "wrong password " << i;
  }
  for (const std::string& password : {std::string("wrong"), kVendorPassword}) {
    httplib::Result held = client.Get("/vendor/received", VendorFrom(password, "10.0.0.1"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 429) << password;
    const int retry_after = std::atoi(held->get_header_value("Retry-After").c_str());
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 60);
    EXPECT_NE(held->body.find("Too many wrong vendor passwords"), std::string::npos);
  }
  httplib::Result other =
      client.Get("/api/vendor/received", VendorFrom(kVendorPassword, "10.0.0.2"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

// The vendor's views behind a proxy, with a budget of wrong passwords for the whole site.
class GuessingTest : public SafetyTest {
 protected:
  WebsiteOptions ProxiedOptions(int site_budget = 100) const {
    WebsiteOptions options = Options();
    options.routes.behind_proxy = true;
    options.routes.max_site_failed_passwords_per_minute = site_budget;
    return options;
  }
  // The status of a vendor API request with the password from the address.
  static int Status(httplib::Client& client, const std::string& password, const std::string& from,
                    const std::string& path = "/api/vendor/received") {
    httplib::Result result = client.Get(path, VendorFrom(password, from));
    return result ? result->status : -1;
  }
};

// Ten wrong guesses from addresses of one /64, or from one IPv4 address written both ways, hold
// back the whole /64 or the address: the next try, even the right password, waits.
TEST_F(GuessingTest, OneSixtyFourAndOneMappedAddressShareTheirTries) {
  RunningWebsite site(store_path_, ProxiedOptions());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(Status(client, "wrong", "2001:db8:7:1::" + std::to_string(i)), 401) << i;
    EXPECT_EQ(Status(client, "wrong", i % 2 ? "::ffff:198.51.100.4" : "198.51.100.4"), 401) << i;
  }
  EXPECT_EQ(Status(client, kVendorPassword, "2001:db8:7:1:abcd::1"), 429);
  EXPECT_EQ(Status(client, kVendorPassword, "198.51.100.4"), 429);
  EXPECT_EQ(Status(client, kVendorPassword, "::ffff:198.51.100.4"), 429);
  EXPECT_EQ(Status(client, kVendorPassword, "2001:db8:7:2::1"), 200);
  EXPECT_EQ(Status(client, kVendorPassword, "198.51.100.5"), 200);
}

// Beyond the site's budget every further wrong guess, from any address, is told to wait; a right
// password is still let in, from every address.
TEST_F(GuessingTest, WrongGuessesBeyondTheSitesBudgetWaitButTheRightPasswordDoesNot) {
  RunningWebsite site(store_path_, ProxiedOptions(5));
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(Status(client, "wrong", "203.0.113." + std::to_string(i)), 401) << i;
  }
  for (int i = 6; i <= 9; ++i) {
    httplib::Result held =
        client.Get("/vendor/received", VendorFrom("wrong", "203.0.113." + std::to_string(i)));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 429) << i;
    const int retry_after = std::atoi(held->get_header_value("Retry-After").c_str());
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 60);
  }
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(Status(client, kVendorPassword, "203.0.113." + std::to_string(i)), 200) << i;
  }
  EXPECT_EQ(Status(client, kVendorPassword, "203.0.113.50", "/vendor/received"), 200);
}

TEST(FailedPasswordThrottle, CountsTheSitesWrongPasswordsInTheMinuteOfTheFirst) {
  FailedPasswordThrottle throttle(0, 3);
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(throttle.CountFailure("a" + std::to_string(i), start));
    EXPECT_EQ(throttle.SiteWaitSeconds(start), 0);
  }
  throttle.CountFailure("b", start + std::chrono::seconds(15));
  EXPECT_EQ(throttle.SiteWaitSeconds(start + std::chrono::seconds(15)), 45);
  EXPECT_EQ(throttle.SiteWaitSeconds(start + std::chrono::seconds(60)), 0);
  throttle.CountFailure("c", start + std::chrono::seconds(61));
  EXPECT_EQ(throttle.SiteWaitSeconds(start + std::chrono::seconds(61)), 0);
}

// The vendor's pages and API answer only to the vendor's networks, the client as the proxy says;
// the customer's pages to everyone.
TEST_F(GuessingTest, VendorViewsAnswerOnlyTheVendorsNetworks) {
  WebsiteOptions options = ProxiedOptions();
  ASSERT_TRUE(ParseNetworks("10.1.0.0/16,2001:db8:5::/48", options.routes.vendor_networks));
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  EXPECT_EQ(Status(client, kVendorPassword, "10.1.2.3"), 200);
  EXPECT_EQ(Status(client, kVendorPassword, "2001:db8:5:9::1", "/vendor/received"), 200);
  for (const char* path : {"/api/vendor/received", "/vendor/received", "/vendor/received.csv",
                           "/vendor/received/1", "/api/vendor/received/1/licence"}) {
    EXPECT_EQ(Status(client, kVendorPassword, "10.2.0.1", path), 403) << path;
    EXPECT_EQ(Status(client, "wrong", "2001:db8:6::1", path), 403) << path;
  }
  httplib::Result customer = client.Get("/", {{"X-Forwarded-For", "10.2.0.1"}});
  ASSERT_TRUE(customer);
  EXPECT_EQ(customer->status, 200);
  // Refused before the password is looked at: the outsider's guesses are not counted.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Status(client, "wrong", "10.2.0.1"), 403);
  EXPECT_EQ(Status(client, kVendorPassword, "10.1.0.1"), 200);
}

TEST_F(GuessingTest, WithoutAProxyTheVendorsNetworksHoldThePeer) {
  for (const auto& [networks, status] :
       std::vector<std::pair<std::string, int>>{{"127.0.0.0/8", 200}, {"10.0.0.0/8", 403}}) {
    WebsiteOptions options = Options();
    ASSERT_TRUE(ParseNetworks(networks, options.routes.vendor_networks));
    RunningWebsite site(store_path_, options);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    EXPECT_EQ(Status(client, kVendorPassword, "10.1.2.3"), status) << networks;
  }
}

TEST(FailedPasswordThrottle, HoldsAnAddressForTheRestOfItsMinute) {
  FailedPasswordThrottle throttle(3);
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  EXPECT_FALSE(throttle.CountFailure("a", start));
  EXPECT_FALSE(throttle.CountFailure("a", start + std::chrono::seconds(10)));
  EXPECT_EQ(throttle.WaitSeconds("a", start + std::chrono::seconds(10)), 0);
  EXPECT_TRUE(throttle.CountFailure("a", start + std::chrono::seconds(20)));
  EXPECT_EQ(throttle.WaitSeconds("a", start + std::chrono::seconds(20)), 40);
  EXPECT_EQ(throttle.WaitSeconds("b", start + std::chrono::seconds(20)), 0);
  EXPECT_EQ(throttle.WaitSeconds("a", start + std::chrono::seconds(59)), 1);
  EXPECT_EQ(throttle.WaitSeconds("a", start + std::chrono::seconds(60)), 0);
  // A minute after the first failure the count starts afresh.
  EXPECT_FALSE(throttle.CountFailure("a", start + std::chrono::seconds(61)));
  EXPECT_EQ(throttle.WaitSeconds("a", start + std::chrono::seconds(61)), 0);
}

}  // namespace
}  // namespace machinedata::serve
