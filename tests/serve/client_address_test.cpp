// The client's address: which X-Forwarded-For address is trusted and from whom, the key that
// guesses are counted under, and the networks an address is matched against.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http_message.h"
#include "http/networks.h"
#include "safety_fixture.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// An IPv6 address is counted by its first four groups, so 2001:db8:1:2::5 and
// 2001:db8:1:2:ffff:ffff:ffff:ffff share one key while 2001:db8:1:3::5 gets another. A mapped IPv4
// address gets the key of its plain dotted form, and text that is no address is its own key,
// unchanged.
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
  // A prefix of 0 compares no bits, yet the family must still agree, so this network holds IPv4
  // addresses and no IPv6 ones.
  std::vector<IpNetwork> everything;
  ASSERT_TRUE(ParseNetworks("0.0.0.0/0", everything));
  EXPECT_TRUE(InNetworks("203.0.113.1", everything));
  EXPECT_FALSE(InNetworks("2001:db8::1", everything));
}

// The header counts when behind_proxy is set and the peer is loopback; otherwise the peer is the
// client. The last entry is trimmed and rewritten in canonical form, as " 2001:DB8::0:1 " becomes
// 2001:db8::1. It must be an address as a whole, or the result falls back to the peer.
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
  // An overlong value with no comma is one entry that is no address, so it too falls back to the
  // peer.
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
  // Lines are joined in the order they arrived, by a comma without a space, and header names match
  // in any case.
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
  // The refusal does not depend on the peer: a direct client gets 400 too, although its header
  // would not decide its address.
  for (const bool direct : {false, true}) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/";
    request.remote_address = direct ? "203.0.113.1" : "127.0.0.1";
    request.headers.emplace_back("X-Forwarded-For", "198.51.100.1");
    // The same request passes before the second line is added, so the 400 below comes from that
    // line alone.
    EXPECT_EQ(routes.Answer(request).status, 200);
    // The length 13 counts the 12 characters of the address and the NUL; without it the string
    // would end before the NUL and hold a valid address.
    request.headers.emplace_back("X-Forwarded-For", std::string("198.51.100.2\0", 13));
    EXPECT_EQ(routes.Answer(request).status, 400) << direct;
  }
}

}  // namespace
}  // namespace machinedata::serve
