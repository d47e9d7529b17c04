// The origin check: the public origin as browsers write it, and which posts come from another
// site and are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/http_message.h"
#include "safety_fixture.h"
#include "serve/origin.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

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
  // An origin that merely begins with the public one is another site's.
  EXPECT_TRUE(
      IsCrossSite(post("https://licences.example:8443.evil.net", "licences.example"), site));
  EXPECT_TRUE(IsCrossSite(post("https://licences.example.evil.net", "licences.example"),
                          "https://licences.example"));
  EXPECT_FALSE(IsCrossSite(post("https://licences.example", "licences.example"),
                           "https://licences.example"));
  EXPECT_TRUE(IsCrossSite(post("https://licences.example:8443", "licences.example"), ""));
  EXPECT_FALSE(IsCrossSite(post("https://licences.example:8443", "Licences.Example:8443"), ""));
  EXPECT_TRUE(IsCrossSite(post("https://evil.example", "licences.example"), ""));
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
  site.store().List({}, 0, 100, total, MustRead());
  EXPECT_EQ(total, stored);
}

}  // namespace
}  // namespace machinedata::serve
