// Guessing the vendor's password: the key a client's wrong guesses are counted under, the site's
// budget of wrong guesses a minute, and the networks the vendor's views answer to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "serve/networks.h"
#include "serve/rate_limits.h"
#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const std::string kVendorPassword = "correct horse battery staple";

httplib::Headers VendorFrom(const std::string& password, const std::string& forwarded_for) {
  return {httplib::make_basic_authentication_header("vendor", password),
          {"X-Forwarded-For", forwarded_for}};
}

class GuessingTest : public ::testing::Test {
 protected:
  WebsiteOptions Options() const {
    WebsiteOptions options;
    options.routes.vendor_password = kVendorPassword;
    options.routes.max_receipts_per_minute = 0;
    options.routes.behind_proxy = true;
    return options;
  }
  // The status of a vendor API request with the password from the address.
  static int Status(httplib::Client& client, const std::string& password,
                    const std::string& from, const std::string& path = "/api/vendor/received") {
    httplib::Result result = client.Get(path, VendorFrom(password, from));
    return result ? result->status : -1;
  }
  TemporaryFolder folder_;
  std::string store_path_ = folder_.path() + "/received.sqlite";
};

TEST(GuessingKeyOf, CountsAnIpv6SixtyFourAndAMappedIpv4AsOne) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"198.51.100.7", "198.51.100.7"},
      {"::ffff:198.51.100.7", "198.51.100.7"},
      {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::5", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(GuessingKeyOf(c.address), c.key) << c.address;
}

TEST(IpNetworks, ReadsCidrAndMatchesBothFamilies) {
  std::vector<IpNetwork> networks;
  ASSERT_TRUE(ParseNetworks("10.1.0.0/16,2001:db8:5::/48,192.0.2.9", networks));
  ASSERT_EQ(networks.size(), 3u);
  const struct {
    const char* address;
    bool in;
  } cases[] = {
      {"10.1.255.3", true},       {"::ffff:10.1.0.1", true},  {"10.2.0.1", false},
      {"2001:db8:5:ff::1", true}, {"2001:db8:6::1", false},   {"192.0.2.9", true},
      {"192.0.2.10", false},      {"::a01:1", false},         {"garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InNetworks(c.address, networks), c.in) << c.address;
  for (const char* bad : {"", "10.0.0.0/33", "10.0.0.0/", "::/129", "10.0.0.0/8,", "x/8",
                          "10.0.0.0/-1", "10.0.0.0/8/8"}) {
    std::vector<IpNetwork> none;
    EXPECT_FALSE(ParseNetworks(bad, none)) << bad;
  }
  std::vector<IpNetwork> everything;
  ASSERT_TRUE(ParseNetworks("0.0.0.0/0", everything));
  EXPECT_TRUE(InNetworks("203.0.113.1", everything));
  EXPECT_FALSE(InNetworks("2001:db8::1", everything));
}

// Ten wrong guesses from addresses of one /64, or from one IPv4 address written both ways, hold
// back the whole /64 or the address: the next try, even the right password, waits.
TEST_F(GuessingTest, OneSixtyFourAndOneMappedAddressShareTheirTries) {
  RunningWebsite site(store_path_, Options());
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
  WebsiteOptions options = Options();
  options.routes.max_site_failed_passwords_per_minute = 5;
  RunningWebsite site(store_path_, options);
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
  WebsiteOptions options = Options();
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
    options.routes.behind_proxy = false;
    ASSERT_TRUE(ParseNetworks(networks, options.routes.vendor_networks));
    RunningWebsite site(store_path_, options);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    EXPECT_EQ(Status(client, kVendorPassword, "10.1.2.3"), status) << networks;
  }
}

}  // namespace
}  // namespace machinedata::serve
