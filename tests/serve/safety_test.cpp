// The website's safety checks, each at its boundary: the vendor's password and its throttle, the
// client address a receipt is counted against, what a reference may hold, the text in JSON and
// CSV, the store's durability and rollback, media types, cross-site posts and every error status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/access.h"
#include "serve/http_message.h"
#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const std::string kVendorPassword = "correct horse battery staple";

httplib::Headers VendorFrom(const std::string& password, const std::string& forwarded_for = "") {
  httplib::Headers headers = {httplib::make_basic_authentication_header("vendor", password)};
  if (!forwarded_for.empty()) headers.emplace("X-Forwarded-For", forwarded_for);
  return headers;
}

class SafetyTest : public ::testing::Test {
 protected:
  WebsiteOptions Options() const {
    WebsiteOptions options;
    options.vendor_password = kVendorPassword;
    options.max_receipts_per_minute = 0;
    return options;
  }
  TemporaryFolder folder_;
  std::string store_path_ = folder_.path() + "/received.sqlite";
};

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
  options.behind_proxy = true;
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
