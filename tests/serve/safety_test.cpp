// The website's safety checks, each at its boundary: the vendor's password, its throttles and its
// networks, the client address a receipt is counted against, what a reference may hold, the text
// in JSON and CSV, the store's durability and rollback, media types, cross-site posts and every
// error status.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "business/machine_text.h"
#include "business/private_links.h"
#include "business/rate_limits.h"
#include "business/receiving.h"
#include "http/http_message.h"
#include "http/networks.h"
#include "render/csv_export.h"
#include "serve/form_tokens.h"
#include "serve/origin.h"
#include "serve/routes.h"
#include "serve/vendor_password.h"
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
    options.routes.vendor_password = kVendorPassword;
    options.routes.max_receipts_per_minute = 0;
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

TEST(GuessingKeyOf, CountsAnIpv6SixtyFourAndAMappedIpv4AsOne) {
  // Each address beside the key it is counted under.
  const std::pair<const char*, const char*> cases[] = {
      {"198.51.100.7", "198.51.100.7"},
      {"::ffff:198.51.100.7", "198.51.100.7"},
      {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::5", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(GuessingKeyOf(address), key) << address;
}

TEST(IpNetworks, ReadsCidrAndMatchesBothFamilies) {
  std::vector<IpNetwork> networks;
  ASSERT_TRUE(ParseNetworks("10.1.0.0/16,2001:db8:5::/48,192.0.2.9", networks));
  ASSERT_EQ(networks.size(), 3u);
  const struct {
    const char* address;
    bool in;
  } cases[] = {
      {"10.1.255.3", true},       {"::ffff:10.1.0.1", true}, {"10.2.0.1", false},
      {"2001:db8:5:ff::1", true}, {"2001:db8:6::1", false},  {"192.0.2.9", true},
      {"192.0.2.10", false},      {"::a01:1", false},        {"garbage", false},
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

// Every field a client could have chosen (reference, address, line, each fact) is guarded against
// formulas; every field is quoted, quotes doubled; a whole number such as "-817" stays a number;
// tabs and line breaks in the program's facts are shown as escapes.
TEST(ReceiptsCsv, GuardsAndQuotesEveryFieldAClientChose) {
  Receipt receipt;
  receipt.id = 7;
  receipt.received_at = "2026-12-13T21:42:21Z";
  receipt.reference = "=HYPERLINK(\"x\")";
  receipt.client_address = "=cmd|' /C calc'!A0";
  MachineFacts facts;
  const char* values[] = {"@A1", "-1+2", "-817", "\t3",  "\r4", "=5",
                          "+6",  "7",    "-8",   "x\"y", "=9",  "@10"};
  for (int slot = 0; slot < 12; ++slot) facts[slot] = values[slot];
  receipt.readings.push_back({"-A|1", facts});
  const std::string csv = RenderReceiptsCsv({receipt});
  const std::string row = csv.substr(csv.find("\r\n") + 2);
  EXPECT_EQ(
      row,
      "7,\"2026-12-13T21:42:21Z\",\"'=HYPERLINK(\"\"x\"\")\",\"'=cmd|' /C calc'!A0\","
      "\"decoded\",1,"
      "\"'-A|1\",\"'@A1\",\"'-1+2\",\"-817\",\"\\x093\",\"\\x0d4\",\"'=5\",\"+6\",\"7\",\"-8\","
      "\"x\"\"y\",\"'=9\",\"'@10\",,\r\n");
  // The newest licence's serial and product: a product the vendor typed is guarded too.
  receipt.licences.resize(2);
  receipt.licences[0].serial = 1;
  receipt.licences[1].serial = 4000000000u;
  receipt.licences[1].product = "=1+2";
  const std::string licensed = RenderReceiptsCsv({receipt});
  EXPECT_EQ(licensed.substr(licensed.size() - 27), "\"'@10\",4000000000,\"'=1+2\"\r\n");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")).substr(csv.find(",gateway")),
            ",gateway,licence_serial,licence_product");
}

// A spreadsheet program trims blanks and folds full-width and small forms to ASCII before it
// looks for a formula: a field that begins with such a blank or form is written as text in both
// exports, in every guarded column. Written out by hand: each text beside its field in the CSV.
TEST(Csv, WritesAsTextWhatASpreadsheetCouldTrimOrFoldIntoAFormula) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"\u00A0=1+2", "\"'\u00A0=1+2\""},
      {"\u00A0order 7", "\"'\u00A0order 7\""},
      {"\u3000=1+2", "\"'\u3000=1+2\""},
      {"\u3000", "\"'\u3000\""},
      {"\uFF1D1+2", "\"'\uFF1D1+2\""},
      {"\uFF0B1", "\"'\uFF0B1\""},
      {"\uFF0D1", "\"'\uFF0D1\""},
      {"\uFF20SUM(A1)", "\"'\uFF20SUM(A1)\""},
      {"\uFE661+2", "\"'\uFE661+2\""},
      {"\uFE621", "\"'\uFE621\""},
      {"\uFE631", "\"'\uFE631\""},
      {"\uFE6BSUM(A1)", "\"'\uFE6BSUM(A1)\""},
      {" =1+2", "\"' =1+2\""},
      {"   @SUM(A1)", "\"'   @SUM(A1)\""},
      {" \t1", "\"' \t1\""},
      {" \u00A0=1", "\"' \u00A0=1\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"\n=1", "\"'\n=1\""},
      {"=1", "\"'=1\""},
      {" -817", "\" -817\""},
      {" order 7", "\" order 7\""},
      {"order\u00A0=7", "\"order\u00A0=7\""},
      {"\u00E9=1", "\"\u00E9=1\""},
      {"\uFF21", "\"\uFF21\""},
      {"-817", "\"-817\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Receipt receipt;
    receipt.id = 7;
    receipt.received_at = "2026-12-13T21:42:21Z";
    receipt.reference = c.text;
    receipt.readings.push_back({"x", std::nullopt});
    receipt.licences.resize(1);
    receipt.licences[0].serial = 3;
    receipt.licences[0].product = c.text;
    const std::string row = RenderCsvRows({receipt});
    EXPECT_EQ(row.rfind("7,\"2026-12-13T21:42:21Z\"," + std::string(c.field) + ",", 0), 0u) << row;
    EXPECT_EQ(row.substr(row.size() - std::strlen(c.field) - 4),
              "3," + std::string(c.field) + "\r\n")
        << row;
    EntitlementWithActivations exported;
    exported.entitlement.id = 5;
    exported.entitlement.reference = c.text;
    exported.entitlement.product = c.text;
    const std::string entitlement_row = RenderEntitlementsCsvRows({exported});
    EXPECT_EQ(entitlement_row.rfind("5," + std::string(c.field) + "," + c.field + ",1,0,", 0), 0u)
        << entitlement_row;
  }
}

TEST(ClientAddress, TrustsOnlyOneAddressFromALoopbackProxy) {
  const struct {
    const char* peer;
    const char* forwarded_for;
    bool behind_proxy;
    const char* client;
  } cases[] = {
      {"127.0.0.1", "198.51.100.7", true, "198.51.100.7"},
      {"127.0.0.1", "203.0.113.9, 198.51.100.7", true, "198.51.100.7"},  // the proxy's, last
      {"::1", " 2001:DB8::0:1 ", true, "2001:db8::1"},
      {"127.0.0.1", "198.51.100.7", false, "127.0.0.1"},
      {"203.0.113.1", "198.51.100.7", true, "203.0.113.1"},  // not from the proxy
      {"127.0.0.1", "=cmd|' /C calc'!A0", true, "127.0.0.1"},
      {"127.0.0.1", "198.51.100.7x", true, "127.0.0.1"},
      {"127.0.0.1", "198.51.100.7 198.51.100.8", true, "127.0.0.1"},
      {"127.0.0.1", "198.51.100", true, "127.0.0.1"},
      {"127.0.0.1", "", true, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.remote_address = c.peer;
    request.headers.emplace_back("X-Forwarded-For", c.forwarded_for);
    EXPECT_EQ(ClientAddress(request, c.behind_proxy), c.client)
        << c.peer << " [" << c.forwarded_for << "] " << c.behind_proxy;
  }
  HttpRequest long_one;
  long_one.remote_address = "127.0.0.1";
  long_one.headers.emplace_back("X-Forwarded-For", std::string(8000, '1'));
  EXPECT_EQ(ClientAddress(long_one, true), "127.0.0.1");
}

// Two X-Forwarded-For lines are one list: the proxy's address is the last of the last line.
TEST(ClientAddress, JoinsEveryForwardedForLine) {
  HttpRequest request;
  request.remote_address = "127.0.0.1";
  request.headers.emplace_back("X-Forwarded-For", "203.0.113.9, 198.51.100.1");
  request.headers.emplace_back("Accept", "*/*");
  request.headers.emplace_back("x-forwarded-for", "198.51.100.2");
  EXPECT_EQ(ForwardedFor(request), "203.0.113.9, 198.51.100.1,198.51.100.2");
  EXPECT_EQ(ClientAddress(request, true), "198.51.100.2");
  request.headers.emplace_back("X-Forwarded-For", "");
  EXPECT_EQ(ClientAddress(request, true), "127.0.0.1");
}

TEST_F(SafetyTest, ANulInForwardedForRefusesTheRequest) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path_, error);
  ASSERT_NE(store, nullptr) << error;
  RouteSettings settings;
  settings.behind_proxy = true;
  Routes routes(settings, *store);
  for (const bool direct : {false, true}) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/";
    request.remote_address = direct ? "203.0.113.1" : "127.0.0.1";
    request.headers.emplace_back("X-Forwarded-For", "198.51.100.1");
    EXPECT_EQ(routes.Answer(request).status, 200);
    request.headers.emplace_back("X-Forwarded-For", std::string("198.51.100.2\0", 13));
    EXPECT_EQ(routes.Answer(request).status, 400) << direct;
  }
}

// Two copies of a readable paste say "pasted twice"; any other text of two equal halves does not.
TEST_F(SafetyTest, OnlyAReadablePasteTwiceIsPastedTwice) {
  const std::string text = PastedText(kExampleLine);
  EXPECT_TRUE(IsPastedTwice(text + "\n" + text));
  for (const std::string& other : {std::string(32, 'a'), std::string(40, '#'),
                                   std::string("abcdefghijklmnopq abcdefghijklmnopq"),
                                   text.substr(1) + "\n" + text.substr(1)}) {
    EXPECT_FALSE(IsPastedTwice(other)) << other;
  }
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Result page = site.Client().Post("/", httplib::Params{{"text", std::string(32, 'a')}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 422);
  EXPECT_EQ(page->body.find("The text was pasted twice."), std::string::npos);
}

// The option is in the text as a whole word: "--store" in "--store FILE", not "--store-x".
bool NamesOption(const std::string& text, const std::string& option) {
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const char next = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (next == ' ' || next == ']' || next == '\n') return true;
  }
  return false;
}

// The help and the usage of `pasteline serve` name every option it takes.
TEST(ServeHelp, ListsEveryOption) {
  const ToolRun help = RunPasteline("serve --help");
  EXPECT_EQ(help.status, 0);
  const ToolRun usage = RunCommand(std::string(PASTELINE_PATH) + " serve --no-such-option 2>&1");
  EXPECT_EQ(usage.status, 2);
  for (const char* option : {"--listen",
                             "--store",
                             "--store-connections",
                             "--tls-cert",
                             "--tls-key",
                             "--max-receipts-per-minute",
                             "--request-timeout",
                             "--max-connections",
                             "--max-connections-per-address",
                             "--head-timeout",
                             "--min-body-rate",
                             "--shutdown-grace",
                             "--behind-proxy",
                             "--public-origin",
                             "--max-wrong-passwords-per-minute",
                             "--vendor-networks",
                             "--licence-key",
                             "--licence-product",
                             "--licence-days",
                             "--licence-tolerance"}) {
    EXPECT_TRUE(NamesOption(help.output, option)) << option;
    EXPECT_TRUE(NamesOption(usage.output, option)) << option;
  }
}

// A network that is not one, or a budget out of range, stops `pasteline serve` before it starts;
// a sound network list is taken (the run then stops at the bad address that follows it).
TEST(ServeOptions, RefusesABadNetworkOrBudget) {
  const std::string pasteline = PASTELINE_PATH;
  for (const char* bad :
       {"--vendor-networks 10.0.0.0/33", "--vendor-networks 10.0.0.0/8,", "--vendor-networks x",
        "--max-wrong-passwords-per-minute -1", "--max-wrong-passwords-per-minute many"}) {
    // The bad address after it keeps a run that took the option from starting a server.
    const ToolRun run = RunCommand(pasteline + " serve " + bad + " --listen nowhere 2>&1");
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.output.find(std::string("bad option ") + bad), std::string::npos) << run.output;
  }
  const ToolRun sound = RunCommand(
      pasteline + " serve --vendor-networks 10.0.0.0/8,::1 --max-wrong-passwords-per-minute 0 " +
      "--listen nowhere 2>&1");
  EXPECT_EQ(sound.status, 2);
  EXPECT_NE(sound.output.find("bad option --listen nowhere"), std::string::npos) << sound.output;
}

// The origin given for a site behind a proxy, written as browsers write it, or refused.
TEST(PublicOrigin, IsReadAsBrowsersWriteIt) {
  const struct {
    const char* given;
    const char* origin;  // nullptr: refused
  } cases[] = {
      {"https://licences.example:8443", "https://licences.example:8443"},
      {"HTTPS://Licences.Example:8443/", "https://licences.example:8443"},
      {"https://licences.example:443", "https://licences.example"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://licences.example:0", nullptr},
      {"https://licences.example:65536", nullptr},
      {"https://licences.example:", nullptr},
      {"https://licences.example/shop", nullptr},
      {"https://vendor@licences.example", nullptr},
      {"ftp://licences.example", nullptr},
      {"licences.example:8443", nullptr},
      {"https://", nullptr},
  };
  for (const auto& c : cases) {
    std::string origin = "unchanged";
    EXPECT_EQ(ParsePublicOrigin(c.given, origin), c.origin != nullptr) << c.given;
    if (c.origin != nullptr) {
      EXPECT_EQ(origin, c.origin) << c.given;
    }
  }
}

// Behind a proxy that passes Host without the port, the public origin decides; without one, the
// Host header does, in any letter case.
TEST(PublicOrigin, DecidesWhichPostsComeFromAnotherSite) {
  const auto post = [](const char* origin, const char* host) {
    http::HttpRequest request;
    request.method = "POST";
    request.headers = {{"Origin", origin}, {"Host", host}};
    return request;
  };
  const std::string site = "https://licences.example:8443";
  EXPECT_FALSE(IsCrossSite(post("https://licences.example:8443", "licences.example"), site));
  EXPECT_FALSE(IsCrossSite(post("https://LICENCES.example:8443", "licences.example"), site));
  EXPECT_TRUE(IsCrossSite(post("https://licences.example", "licences.example"), site));
  EXPECT_TRUE(IsCrossSite(post("http://licences.example:8443", "licences.example"), site));
  EXPECT_TRUE(IsCrossSite(post("https://evil.example:8443", "licences.example:8443"), site));
  EXPECT_TRUE(IsCrossSite(post("https://licences.example:8443", "licences.example"), ""));
  EXPECT_FALSE(IsCrossSite(post("https://licences.example:8443", "Licences.Example:8443"), ""));
  EXPECT_TRUE(IsCrossSite(post("https://evil.example", "licences.example"), ""));
}

TEST(NormalizeReference, RefusesControlSeparatorAndDirectionCharacters) {
  const struct {
    std::string reference;
    bool accepted;
  } cases[] = {
      {"Zamówienie 7/2026 – Łódź", true},
      {"ORDER\u200D7", true},  // a joiner is not a control character
      {std::string(100, 'r'), true},
      {std::string(101, 'r'), false},
      {"A\tB", false},
      {"A\x7F", false},
      {"A\u0085B", false},
      {"A\u009BB", false},
      {"A\u0080B", false},
      {"A\u2028B", false},
      {"A\u2029B", false},
      {"A\u202AB", false},
      {"A\u202EB", false},
      {"A\u2066B", false},
      {"A\u2069B", false},
      {"A\u2029", false},
      {"A\u2065B", true},  // the neighbours of the refused ranges
      {"A\u206AB", true},
      {"A\u2027B", true},
      {"A\u202FB", true},
      {"A\u00A0B", true},
  };
  for (const auto& c : cases) {
    std::string reference = c.reference;
    EXPECT_EQ(NormalizeReference(reference), c.accepted) << c.reference;
  }
}

// The receipt's text in JSON: the characters when it is UTF-8, null when it is not, and its bytes
// in Base64 either way.
TEST_F(SafetyTest, ReceivedTextComesBackAsUtf8AndBase64) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string utf8 = "ą " + PastedText(kExampleLine);
  const std::string not_utf8 = "\xff\xfe " + PastedText(kExampleLine);
  httplib::Result stored = client.Post("/api/received", utf8, "text/plain");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 201) << stored->body;
  // The website takes UTF-8 only; a store written by a raw client may hold other bytes.
  std::optional<Receipt> raw = site.store().Find(1);
  ASSERT_TRUE(raw);
  raw->text = not_utf8;
  raw->id = 0;  // a new receipt, not the first one again
  raw->private_link_hash.clear();
  std::string error;
  ASSERT_TRUE(site.store().Add(*raw, error)) << error;
  const auto base64_of = [](const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
  };
  httplib::Result first = client.Get("/api/vendor/received/1", VendorFrom(kVendorPassword));
  ASSERT_TRUE(first);
  EXPECT_NE(first->body.find("\"text\": \"ą "), std::string::npos) << first->body;
  EXPECT_NE(first->body.find("\"text_base64\": \"xIUg"), std::string::npos) << first->body;
  EXPECT_NE(first->body.find("\"text_base64\": \"" + base64_of(utf8) + "\""), std::string::npos);
  httplib::Result second = client.Get("/api/vendor/received/2", VendorFrom(kVendorPassword));
  ASSERT_TRUE(second);
  EXPECT_NE(second->body.find("\"text\": null, \"text_base64\": \"" + base64_of(not_utf8) + "\""),
            std::string::npos)
      << second->body;
}

// Which address a receipt is kept and counted against: the peer's, or behind a proxy the one
// address the proxy added.
TEST_F(SafetyTest, AReceiptIsCountedAgainstTheRightAddress) {
  for (const bool behind_proxy : {false, true}) {
    SCOPED_TRACE(behind_proxy ? "behind a proxy" : "direct");
    TemporaryFolder folder;
    WebsiteOptions options = Options();
    options.routes.behind_proxy = behind_proxy;
    options.routes.max_receipts_per_minute = 1;
    RunningWebsite site(folder.path() + "/received.sqlite", options);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    const auto send = [&](const std::string& forwarded_for) {
      httplib::Result result = client.Post("/api/received", {{"X-Forwarded-For", forwarded_for}},
                                           PastedText(kExampleLine), "text/plain");
      return result ? result->status : -1;
    };
    EXPECT_EQ(send("198.51.100.7"), 201);
    // Behind a proxy another customer has a count of its own; directly, both are the peer.
    EXPECT_EQ(send("198.51.100.8"), behind_proxy ? 201 : 429);
    EXPECT_EQ(send("198.51.100.8"), 429);
    // A forged value is not an address: it is counted against the peer, the proxy itself.
    EXPECT_EQ(send("=cmd"), behind_proxy ? 201 : 429);
    std::int64_t total = 0;
    const std::vector<Receipt> receipts = site.store().List({}, 0, 10, total);
    std::vector<std::string> addresses;
    for (const Receipt& receipt : receipts)
      addresses.insert(addresses.begin(), receipt.client_address);
    EXPECT_EQ(addresses,
              behind_proxy ? std::vector<std::string>({"198.51.100.7", "198.51.100.8", "127.0.0.1"})
                           : std::vector<std::string>({"127.0.0.1"}));
  }
}

// WAL with a sync at every commit, as the store's own connection reports it.
TEST_F(SafetyTest, TheStoreSyncsEveryCommit) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path_, error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(store->Durability(), "journal_mode=wal synchronous=2");
}

// Receipts added together from many threads: the one the database refuses leaves no row, and the
// others are committed with every line.
TEST_F(SafetyTest, AReceiptThatFailsInABatchLeavesNoRow) {
  std::string error;
  {
    std::unique_ptr<ReceiptStore> created = ReceiptStore::Open(store_path_, error);
    ASSERT_NE(created, nullptr) << error;
  }
  ASSERT_EQ(
      std::system(
          ("sqlite3 '" + store_path_ +
           "' \"CREATE TRIGGER refuse BEFORE INSERT ON receipt_line "
           "WHEN CAST(NEW.line AS TEXT) = 'REFUSED' BEGIN SELECT RAISE(ABORT, 'refused'); END;\"")
              .c_str()),
      0);
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path_, error);
  ASSERT_NE(store, nullptr) << error;
  constexpr int kReceipts = 12;
  constexpr int kRefused = 5;
  std::vector<Receipt> receipts(kReceipts);
  std::vector<int> stored(kReceipts, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kReceipts; ++i) {
    receipts[i].text = "text " + std::to_string(i);
    receipts[i].readings.push_back({"line " + std::to_string(i), std::nullopt});
    if (i == kRefused) receipts[i].readings.push_back({"REFUSED", std::nullopt});
  }
  for (int i = 0; i < kReceipts; ++i) {
    threads.emplace_back([&, i] {
      std::string why;
      stored[i] = store->Add(receipts[i], why) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::int64_t total = 0;
  const std::vector<Receipt> listed = store->List({}, 0, 100, total);
  EXPECT_EQ(total, kReceipts - 1);
  for (int i = 0; i < kReceipts; ++i) {
    EXPECT_EQ(stored[i], i == kRefused ? 0 : 1) << i;
    const bool listed_here = std::any_of(
        listed.begin(), listed.end(), [&](const Receipt& r) { return r.text == receipts[i].text; });
    EXPECT_EQ(listed_here, i != kRefused) << i;
  }
  for (const Receipt& receipt : listed) EXPECT_EQ(receipt.readings.size(), 1u) << receipt.text;
  FILE* rows = popen(("sqlite3 '" + store_path_ +
                      "' 'SELECT count(*) FROM receipt_line; SELECT count(*) FROM receipt;'")
                         .c_str(),
                     "r");
  ASSERT_NE(rows, nullptr);
  char line[64] = {};
  std::string counts;
  while (std::fgets(line, sizeof line, rows) != nullptr) counts += line;
  pclose(rows);
  EXPECT_EQ(counts, std::to_string(kReceipts - 1) + "\n" + std::to_string(kReceipts - 1) + "\n");
}

TEST_F(SafetyTest, MediaTypesAreMatchedWholeInAnyLetterCase) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string text = PastedText(kExampleLine);
  const struct {
    const char* type;
    std::string body;
    int status;
  } cases[] = {
      {"text/plain", text, 200},
      {"Text/Plain", text, 200},
      {"TEXT/PLAIN; charset=UTF-8", text, 200},
      {"text/plainfoo", text, 415},
      {"text/plain-x; charset=utf-8", text, 415},
      {"application/JSON", "{\"text\": \"#x\"}", 422},
      {"application/jsonx", "{\"text\": \"#x\"}", 415},
      {"application/json-seq", "{\"text\": \"#x\"}", 415},
  };
  for (const auto& c : cases) {
    httplib::Result result = client.Post("/api/decode", c.body, c.type);
    ASSERT_TRUE(result) << c.type;
    EXPECT_EQ(result->status, c.status) << c.type << " " << result->body;
  }
}

// A post from a page of another site is refused and stores nothing; the site's own page, and
// clients that are not browsers, are served.
TEST_F(SafetyTest, CrossSitePostsAreRefused) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string own = "http://127.0.0.1:" + std::to_string(site.port());
  const std::string form = "text=" + httplib::detail::encode_query_param(PastedText(kExampleLine));
  const struct {
    const char* path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/", {}, 200},
      {"/", {{"Origin", own}}, 200},
      {"/", {{"Origin", "HTTP://127.0.0.1:" + std::to_string(site.port())}}, 200},
      {"/", {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"/", {{"Origin", "https://evil.example"}}, 403},
      {"/", {{"Origin", own + ".evil.example"}}, 403},
      {"/", {{"Origin", "http://127.0.0.1"}}, 403},
      {"/", {{"Origin", "null"}}, 403},
      {"/", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"/", {{"Origin", own}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"/api/received", {{"Origin", "https://evil.example"}}, 403},
      {"/api/received", {}, 201},
  };
  int stored = 0;
  for (const auto& c : cases) {
    const bool api = std::string(c.path) == "/api/received";
    httplib::Result result =
        api ? client.Post(c.path, c.headers, PastedText(kExampleLine), "text/plain")
            : client.Post(c.path, c.headers, form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.headers.size() << result->body;
    if (c.status == 403 && !api) {
      EXPECT_NE(result->body.find("The form was sent from another website."), std::string::npos);
    }
    if (result->status / 100 == 2) ++stored;
  }
  std::int64_t total = 0;
  site.store().List({}, 0, 100, total);
  EXPECT_EQ(total, stored);
}

// What the customer is told about a form the page never sends, a UTF-16 text and a text pasted
// twice; and Vary on the answers whose words follow Accept-Language.
TEST_F(SafetyTest, ClearMessagesAndVary) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string text = PastedText(kExampleLine);
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("#x") + text.substr(2, 40)) {
    utf16 += c;
    utf16 += '\0';
  }
  std::string utf16_without_mark = utf16.substr(2);
  httplib::MultipartFormDataItems multipart = {{"text", text, "", ""}};
  httplib::Result as_multipart = client.Post("/", multipart);
  ASSERT_TRUE(as_multipart);
  EXPECT_EQ(as_multipart->status, 415);
  EXPECT_NE(as_multipart->body.find("The form was sent in a way this page never sends it."),
            std::string::npos);
  const struct {
    std::string text;
    int status;
    const char* message;
  } cases[] = {
      {utf16, 422, "The text arrived as UTF-16"},
      {utf16_without_mark, 422, "The text arrived as UTF-16"},
      {text + "\r\n" + text, 422, "The text was pasted twice."},
      {text + text, 422, "The text was pasted twice."},
      {" " + text + " \n\t " + text + "\n", 422, "The text was pasted twice."},
      {text + "\r\n" + text.substr(1), 422, "changed"},
  };
  for (const auto& c : cases) {
    httplib::Result page = client.Post("/", httplib::Params{{"text", c.text}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
    EXPECT_NE(page->body.find(c.message), std::string::npos) << c.message << "\n" << page->body;
    httplib::Result api = client.Post("/api/received", c.text, "text/plain");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, c.status);
  }
  for (const auto& [path, varies] :
       std::vector<std::pair<std::string, bool>>{{"/", true},
                                                 {"/?lang=pl", true},
                                                 {"/no/such/page", true},
                                                 {"/healthz", false},
                                                 {"/style.css", false},
                                                 {"/api/no/such", false}}) {
    httplib::Result answer = client.Get(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Vary"), varies ? "Accept-Language" : "") << path;
  }
}

// One request on its own connection, as bytes; the answer's protocol and status.
std::string StatusLine(int port, const std::string& request) {
  const int fd = ConnectToLoopback(port);
  if (fd < 0) return "(no connection)";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  ssize_t got;
  while (answer.find("\r\n") == std::string::npos && (got = recv(fd, chunk, sizeof chunk, 0)) > 0) {
    answer.append(chunk, got);
  }
  close(fd);
  return answer.substr(0, std::string("HTTP/1.1 200").size());
}

TEST_F(SafetyTest, EveryErrorHasItsStatus) {
  WebsiteOptions options = Options();
  options.routes.max_receipts_per_minute = 1;
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  const std::string text = PastedText(kExampleLine);
  const auto post = [](const std::string& path, const std::string& type, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {post("/api/received", "text/plain", text), "HTTP/1.1 201"},
      {post("/api/received", "text/plain", text), "HTTP/1.1 429"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n", "HTTP/1.1 400"},
      {post("/api/decode", "application/json", "{\"text\": 5}"), "HTTP/1.1 400"},
      {"GET /api/vendor/received HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 401"},
      {"GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 411"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n", "HTTP/1.1 413"},
      {post("/api/decode", "application/xml", "<x/>"), "HTTP/1.1 415"},
      {post("/api/decode", "text/plain", "#x"), "HTTP/1.1 422"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(http::kMaxHeadBytes, 'x') + "\r\n\r\n",
       "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusLine(site.port(), c.request), c.status) << c.request.substr(0, 80);
  }
  // A store that cannot commit: 503, and the form says to send again.
  ASSERT_EQ(std::system(("sqlite3 '" + store_path_ +
                         "' \"CREATE TRIGGER refuse BEFORE INSERT ON receipt "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;\"")
                            .c_str()),
            0);
  WebsiteOptions unlimited = Options();
  site.Stop();
  RunningWebsite again(store_path_, unlimited);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(StatusLine(again.port(), post("/api/received", "text/plain", text)), "HTTP/1.1 503");
  httplib::Result page = again.Client().Post("/", httplib::Params{{"text", text}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503);
  EXPECT_NE(page->body.find("could not be saved just now"), std::string::npos);
}

}  // namespace
}  // namespace machinedata::serve
