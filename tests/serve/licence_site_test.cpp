// Licences on the website: the vendor's issue form behind its password and form token (a table of
// cases), the JSON API, the check form, the customer's private link (known, unknown, how it is
// stored, how long an answer takes), and the server's licence options. Issued licences are checked
// with the command line, against a key the command line made.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "serve/routes.h"
#include "serve_process.h"
#include "serve_test_support.h"
#include "vendor_client.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const std::string kVendorPassword = "correct horse battery staple";
const char kForm[] = "application/x-www-form-urlencoded";
const std::string kAmbiguousA = "0A-0B|0|2|586|6|10|601|1|2|1||";

// A vendor key made by `pasteline licence keygen`, a website issuing with it, a decoded receipt
// (1) and an ambiguous one (2).
class LicenceSiteTest : public IssuingWebsiteTest {
 protected:
  LicenceSiteTest() : IssuingWebsiteTest(kVendorPassword) {}

  void SetWebsiteOptions(WebsiteOptions& options) override {
    options.routes.max_failed_passwords_per_minute = 0;
    options.routes.licence.product = "Acme Drawing Pro";
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(IssuingWebsiteTest::SetUp());
    httplib::Client client = site_->Client();
    httplib::Result stored = client.Post("/api/received", PastedText(kExampleLine), "text/plain");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 201);
    private_link_ = FirstMatch(stored->body, "\"private_link\": \"(/r/[0-9a-f]{32})\"");
    ASSERT_FALSE(private_link_.empty()) << stored->body;
    Receipt ambiguous;
    ambiguous.status = DecodeStatus::kAmbiguous;
    ambiguous.readings = ReadingsOf({kAmbiguousA, kExampleLine});
    ambiguous.text = "#x#";
    std::string error;
    ASSERT_TRUE(site_->store().Add(ambiguous, error)) << error;
    ASSERT_EQ(ambiguous.id, 2);
  }

  // Here the vendor's password goes as headers on a client's request, in place of the fixture's
  // vendor client.
  httplib::Headers Vendor(const std::string& password = kVendorPassword) const {
    return VendorHeaders(password);
  }

  // The form cookie a first visit sets, and the form token of a receipt's page for it.
  std::string FormCookie() {
    httplib::Client client = site_->Client();
    return FormCookieOf(client.Get("/vendor/received/1", Vendor()));
  }
  std::string FormToken(const std::string& cookie, int receipt) {
    httplib::Client client = site_->Client();
    httplib::Result page = client.Get("/vendor/received/" + std::to_string(receipt),
                                      VendorHeadersWithCookie(kVendorPassword, cookie));
    if (!page) return {};
    EXPECT_FALSE(page->has_header("Set-Cookie")) << "a browser with the cookie keeps it";
    return FormTokenOf(page);
  }

  // The receipt code a customer's page shows, and the one the vendor's JSON gives the receipt.
  static std::string CodeOnPage(const std::string& page) {
    return FirstMatch(page, "<strong id=\"receipt\">(R-[0-9A-Z]{8})</strong>");
  }
  std::string VendorCode(int receipt) {
    httplib::Result shown =
        site_->Client().Get("/api/vendor/received/" + std::to_string(receipt), Vendor());
    return shown ? FirstMatch(shown->body, "\"receipt_code\": \"(R-[0-9A-Z]{8})\"") : "";
  }

  std::vector<std::string> IssuedTexts(int receipt) {
    httplib::Client client = site_->Client();
    httplib::Result listed =
        client.Get("/api/vendor/received/" + std::to_string(receipt) + "/licence", Vendor());
    std::vector<std::string> texts;
    if (!listed || listed->status != 200) return texts;
    const std::regex licence("\"licence\": \"(MDL-[0-9A-Z-]+)\"");
    for (auto it = std::sregex_iterator(listed->body.begin(), listed->body.end(), licence);
         it != std::sregex_iterator(); ++it) {
      texts.push_back((*it)[1].str());
    }
    return texts;
  }

  std::string private_link_;
};

// Issuing from the form is a write: the password, the form's cookie and the token of that receipt's
// page are all needed, and a page of another site is refused whatever it sends. Nothing is issued
// until the last row.
TEST_F(LicenceSiteTest, IssueFormNeedsPasswordCookieAndTokenOfItsPage) {
  const std::string cookie = FormCookie();
  ASSERT_FALSE(cookie.empty());
  const std::string token = FormToken(cookie, 1);
  const std::string token_of_2 = FormToken(cookie, 2);
  ASSERT_FALSE(token.empty());
  ASSERT_NE(token, token_of_2);
  const std::string other_cookie = "0123456789abcdef0123456789abcdef";
  std::string changed_token = token;
  changed_token[10] = changed_token[10] == 'a' ? 'b' : 'a';

  // A row posts the form as receipt 1's page gave it (the password, the cookie, the token and the
  // good fields) but for what the row changes, and says what the answer must be: its status and a
  // part of its body.
  struct Case {
    const char* name;
    std::string password;  // empty: no Authorization
    std::string cookie;    // empty: no Cookie
    std::string token;
    int receipt;
    std::vector<std::pair<std::string, std::string>> fields;
    httplib::Headers more_headers;
    int status;
    const char* shown;  // in the answer

    // Each changes the row it is called on and gives it back.
    Case Password(const std::string& value) {
      password = value;
      return *this;
    }
    Case Cookie(const std::string& value) {
      cookie = value;
      return *this;
    }
    Case Token(const std::string& value) {
      token = value;
      return *this;
    }
    Case ToReceipt(int number) {
      receipt = number;
      return *this;
    }
    Case Field(const std::string& field_name, const std::string& value) {
      for (auto& field : fields) {
        if (field.first == field_name) field.second = value;
      }
      return *this;
    }
    Case Header(const std::string& header_name, const std::string& value) {
      more_headers.emplace(header_name, value);
      return *this;
    }
  };
  const std::vector<std::pair<std::string, std::string>> good = {{"product", "Acme Drawing Pro"},
                                                                 {"expires", "2099-12-31"},
                                                                 {"features", "0, 2,31"},
                                                                 {"tolerance", "2"}};
  const auto row = [&](const char* name, int status, const char* shown) {
    return Case{name, kVendorPassword, cookie, token, 1, good, {}, status, shown};
  };
  const Case cases[] = {
      row("no password", 401, "").Password(""),
      row("wrong password", 401, "").Password("wrong horse"),
      row("no cookie, no token", 403, "The form has expired").Cookie("").Token(""),
      row("no token", 403, "The form has expired").Token(""),
      row("no cookie", 403, "The form has expired").Cookie(""),
      row("another cookie", 403, "expired").Cookie(other_cookie),
      row("token changed", 403, "expired").Token(changed_token),
      row("token of another receipt", 403, "expired").Token(token_of_2),
      row("cross-site origin", 403, "").Header("Origin", "http://evil.example"),
      row("cross-site fetch", 403, "").Header("Sec-Fetch-Site", "cross-site"),
      row("no product", 422, "The product must be").Field("product", ""),
      row("product beyond ASCII", 422, "The product must be").Field("product", "Zam\xC3\xB3wienie"),
      row("expiry in the past", 422, "The last day must be").Field("expires", "2020-01-01"),
      row("expiry not a date", 422, "The last day must be").Field("expires", "31.12.2099"),
      row("feature 32", 422, "The features must be").Field("features", "1,32"),
      row("tolerance 5", 422, "The tolerance must be").Field("tolerance", "5"),
      row("ambiguous receipt", 422, "id=\"issuing-ambiguous\"").Token(token_of_2).ToReceipt(2),
  };
  httplib::Client client = site_->Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers = c.more_headers;
    if (!c.password.empty()) {
      headers.insert(httplib::make_basic_authentication_header("vendor", c.password));
    }
    if (!c.cookie.empty()) headers.emplace("Cookie", "pasteline_form=" + c.cookie);
    auto fields = c.fields;
    if (!c.token.empty()) fields.emplace_back("token", c.token);
    httplib::Result answer = client.Post("/vendor/received/" + std::to_string(c.receipt), headers,
                                         FormBody(fields), kForm);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_TRUE(Contains(answer->body, c.shown)) << answer->body;
    EXPECT_FALSE(Contains(answer->body, "id=\"issued-licence\"")) << answer->body;
    EXPECT_TRUE(IssuedTexts(1).empty());
    EXPECT_TRUE(IssuedTexts(2).empty());
  }

  // The form as the page gave it: issued, shown, and it holds for the receipt's machine.
  httplib::Headers headers = VendorHeadersWithCookie(kVendorPassword, cookie);
  auto fields = good;
  fields.emplace_back("token", token);
  httplib::Result issued = client.Post("/vendor/received/1", headers, FormBody(fields), kForm);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->status, 200);
  const std::string shown = FirstMatch(issued->body, "id=\"issued-licence\"[^>]*>([^<]+)<");
  const std::vector<std::string> texts = IssuedTexts(1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(shown, texts[0]);
  const ToolRun check = CheckWithCommandLine(texts[0], kExampleLine);
  EXPECT_EQ(check.status, 0) << check.output;
  for (const char* part :
       {"\"holds\": true", "\"product\": \"Acme Drawing Pro\"", "\"expires\": \"2099-12-31\"",
        "\"features\": [0, 2, 31]", "\"tolerance\": 2", "\"differing_groups\": []"}) {
    EXPECT_TRUE(Contains(check.output, part)) << part << " in " << check.output;
  }

  // A second issue asks first; only the confirmation issues another.
  httplib::Result asked = client.Post("/vendor/received/1", headers, FormBody(fields), kForm);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200);
  EXPECT_TRUE(Contains(asked->body, "<form id=\"confirm-issue\" method=\"post\">"));
  EXPECT_TRUE(Contains(asked->body, "<button id=\"confirm-issue-button\">"));
  EXPECT_TRUE(Contains(asked->body, "<input type=\"hidden\" name=\"features\" value=\"0, 2,31\">"));
  EXPECT_FALSE(Contains(asked->body, "<form id=\"issue-licence\""));
  EXPECT_EQ(IssuedTexts(1).size(), 1u);
  fields.emplace_back("confirm", "yes");
  httplib::Result again = client.Post("/vendor/received/1", headers, FormBody(fields), kForm);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  const std::vector<std::string> both = IssuedTexts(1);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0], both[1]);
  EXPECT_EQ(FirstMatch(again->body, "id=\"issued-licence\"[^>]*>([^<]+)<"), both[1]);

  // The list, its CSV and its JSON name the newest licence's serial and product.
  const std::string serial =
      FirstMatch(CheckWithCommandLine(both[1], kExampleLine).output, "\"serial\": ([0-9]+)");
  ASSERT_FALSE(serial.empty());
  httplib::Result list = client.Get("/vendor/received", Vendor());
  httplib::Result csv = client.Get("/vendor/received.csv", Vendor());
  httplib::Result json = client.Get("/api/vendor/received", Vendor());
  ASSERT_TRUE(list && csv && json);
  EXPECT_TRUE(
      Contains(list->body, "<td data-label=\"Licence serial\">" + serial +
                               "</td><td data-label=\"Product\">Acme Drawing Pro</td></tr>"));
  EXPECT_TRUE(Contains(csv->body, "\"192.168.1.1\"," + serial + ",\"Acme Drawing Pro\"\r\n"));
  EXPECT_TRUE(Contains(
      json->body, "\"licence\": {\"serial\": " + serial + ", \"product\": \"Acme Drawing Pro\"}"));
}

// Two servers of one site (one store, one key, a load balancer between them): a form one gave is
// taken by the other. A server with another key does not take it.
TEST_F(LicenceSiteTest, FormTokenHoldsAcrossServersWithTheSameKey) {
  const std::string cookie = FormCookie();
  const std::string token = FormToken(cookie, 1);
  ASSERT_FALSE(token.empty());
  RunningWebsite second(store_path_, options_);
  ASSERT_TRUE(second.ok());
  WebsiteOptions other_key = options_;
  auto key = std::make_shared<SigningKey>();
  ASSERT_TRUE(MakeSigningKey(*key));
  other_key.routes.licence.key = key;
  RunningWebsite third(store_path_, other_key);
  ASSERT_TRUE(third.ok());
  httplib::Headers headers = VendorHeadersWithCookie(kVendorPassword, cookie);
  const std::string body = FormBody({{"product", "Acme"}, {"tolerance", "1"}, {"token", token}});
  httplib::Client elsewhere = third.Client();
  httplib::Result refused = elsewhere.Post("/vendor/received/1", headers, body, kForm);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  httplib::Client client = second.Client();
  httplib::Result issued = client.Post("/vendor/received/1", headers, body, kForm);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->status, 200) << issued->body;
  EXPECT_EQ(IssuedTexts(1).size(), 1u);
}

// The API for the vendor's shop: JSON in and out, the password, no form token; a cross-site form
// cannot send JSON.
TEST_F(LicenceSiteTest, ApiIssuesFromJsonOnly) {
  httplib::Client client = site_->Client();
  const std::string good =
      R"({"product": "Acme Drawing Pro", "expires": null, "features": [1, 3], "tolerance": 0})";
  const struct {
    const char* name;
    std::string path;
    bool password;
    const char* type;
    std::string body;
    int status;
    const char* shown;
  } cases[] = {
      {"no password", "/api/vendor/received/1/licence", false, "application/json", good, 401,
       "the vendor password is needed"},
      {"a form", "/api/vendor/received/1/licence", true, kForm, "product=Acme", 415,
       "application/json"},
      {"plain text", "/api/vendor/received/1/licence", true, "text/plain", good, 415,
       "application/json"},
      {"not JSON", "/api/vendor/received/1/licence", true, "application/json", "{product", 400,
       "JSON object"},
      {"unknown member", "/api/vendor/received/1/licence", true, "application/json",
       R"({"serial": 5})", 400, "JSON object"},
      {"feature as text", "/api/vendor/received/1/licence", true, "application/json",
       R"({"features": ["1"]})", 400, "JSON object"},
      {"negative tolerance", "/api/vendor/received/1/licence", true, "application/json",
       R"({"tolerance": -1})", 400, "JSON object"},
      {"feature 40", "/api/vendor/received/1/licence", true, "application/json",
       R"({"features": [40]})", 422, "features must be numbers"},
      {"no such receipt", "/api/vendor/received/999/licence", true, "application/json", good, 404,
       "no such receipt"},
      {"ambiguous", "/api/vendor/received/2/licence", true, "application/json", good, 422,
       "several readings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Result answer =
        client.Post(c.path, c.password ? Vendor() : httplib::Headers{}, c.body, c.type);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_TRUE(Contains(answer->body, c.shown)) << answer->body;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
  }
  EXPECT_TRUE(IssuedTexts(1).empty());

  // The server's defaults fill what the body leaves out.
  httplib::Result issued = client.Post("/api/vendor/received/1/licence", Vendor(), "{}",
                                       "application/json; charset=utf-8");
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->status, 201) << issued->body;
  EXPECT_EQ(issued->get_header_value("Location"), "/api/vendor/received/1/licence");
  EXPECT_TRUE(Contains(issued->body, "\"product\": \"Acme Drawing Pro\", \"issued\": \""));
  EXPECT_TRUE(Contains(issued->body, "\"expires\": null, \"features\": [], \"tolerance\": 1"));
  httplib::Result second =
      client.Post("/api/vendor/received/1/licence", Vendor(), good, "application/json");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 201) << second->body;
  const std::vector<std::string> texts = IssuedTexts(1);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(Contains(second->body, "\"licence\": \"" + texts[1] + "\"}"));
  const ToolRun check = CheckWithCommandLine(texts[1], kExampleLine);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Contains(check.output, "\"features\": [1, 3], \"tolerance\": 0")) << check.output;
  EXPECT_TRUE(Contains(check.output, "\"expires\": null")) << check.output;
  // Bound to this machine: another one's line does not hold.
  EXPECT_EQ(CheckWithCommandLine(texts[1], kOtherLine).status, 1);

  // A server without a key says how to turn issuing on.
  site_.reset();
  options_.routes.licence = {};
  RunningWebsite without_key(store_path_, options_);
  ASSERT_TRUE(without_key.ok());
  httplib::Client off_client = without_key.Client();
  httplib::Result off =
      off_client.Post("/api/vendor/received/1/licence", Vendor(), good, "application/json");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 403);
  EXPECT_TRUE(Contains(off->body, "--licence-key")) << off->body;
  httplib::Result page = off_client.Get("/vendor/received/1", Vendor());
  ASSERT_TRUE(page);
  EXPECT_TRUE(Contains(page->body, "id=\"issuing-off\""));
  EXPECT_FALSE(Contains(page->body, "<form id=\"issue-licence\""));
}

// Groups that must not change, whatever the tolerance: the form's field beside the tolerance in
// both languages, its value escaped on the page, and the API's "require".
TEST_F(LicenceSiteTest, RequiredGroupsFromTheFormAndTheApi) {
  httplib::Client client = site_->Client();
  const std::string cookie = FormCookie();
  const std::string token = FormToken(cookie, 1);
  ASSERT_FALSE(token.empty());
  httplib::Headers headers = VendorHeadersWithCookie(kVendorPassword, cookie);
  for (const auto& [lang, label] :
       {std::pair<std::string, std::string>{"en", "Groups that must not change, whatever"},
        {"pl", "Grupy, które nie mogą się zmienić niezależnie od tolerancji"}}) {
    httplib::Result page = client.Get("/vendor/received/1?lang=" + lang, headers);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Contains(page->body, "<label for=\"required\">" + label)) << lang;
    EXPECT_TRUE(Contains(page->body, "<input id=\"required\" name=\"required\" type=\"text\""));
  }

  const std::string hostile = "\"><script>alert(1)</script>";
  httplib::Result refused = client.Post(
      "/vendor/received/1?lang=pl", headers,
      FormBody({{"product", "Acme"}, {"tolerance", "1"}, {"required", hostile}, {"token", token}}),
      kForm);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_TRUE(Contains(refused->body, "Grupy, które nie mogą się zmienić, muszą być nazwami"))
      << refused->body;
  EXPECT_TRUE(Contains(refused->body, "value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""))
      << refused->body;
  EXPECT_FALSE(Contains(refused->body, hostile));
  EXPECT_TRUE(IssuedTexts(1).empty());

  httplib::Result issued = client.Post(
      "/vendor/received/1", headers,
      FormBody(
          {{"product", "Acme"}, {"tolerance", "2"}, {"required", "windows"}, {"token", token}}),
      kForm);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->status, 200) << issued->body;
  ASSERT_EQ(IssuedTexts(1).size(), 1u);
  // kOtherLine differs in the processor and Windows: within tolerance 2, but Windows is required.
  const ToolRun from_form = CheckWithCommandLine(IssuedTexts(1)[0], kOtherLine);
  EXPECT_EQ(from_form.status, 1) << from_form.output;
  EXPECT_TRUE(Contains(from_form.output, "\"reason\": \"machine_differs\""));
  EXPECT_TRUE(Contains(from_form.output,
                       "\"tolerance\": 2, \"format\": 2, \"required_groups\": "
                       "[\"windows\"], \"differing_groups\": [\"processor\", "
                       "\"windows\"]"))
      << from_form.output;

  for (const auto& [body, status] :
       {std::pair<std::string, int>{R"({"require": ["adapter"]})", 422},
        {R"({"require": ["windows,drive_c"]})", 400},
        {R"({"require": "windows"})", 400},
        {R"({"require": [1]})", 400}}) {
    httplib::Result answer =
        client.Post("/api/vendor/received/1/licence", Vendor(), body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << body << ": " << answer->body;
  }
  ASSERT_EQ(IssuedTexts(1).size(), 1u);
  httplib::Result from_api =
      client.Post("/api/vendor/received/1/licence", Vendor(),
                  R"({"tolerance": 4, "require": ["drive_c", "processor"]})", "application/json");
  ASSERT_TRUE(from_api);
  EXPECT_EQ(from_api->status, 201) << from_api->body;
  ASSERT_EQ(IssuedTexts(1).size(), 2u);
  const ToolRun checked = CheckWithCommandLine(IssuedTexts(1)[1], kOtherLine);
  EXPECT_EQ(checked.status, 1) << checked.output;
  EXPECT_TRUE(Contains(checked.output, "\"required_groups\": [\"processor\", \"drive_c\"]"))
      << checked.output;
  EXPECT_EQ(CheckWithCommandLine(IssuedTexts(1)[1], kExampleLine).status, 0);
}

// The check form: the same verdict as `pasteline licence check --line`, with the groups that
// differ.
TEST_F(LicenceSiteTest, CheckFormSaysWhetherALicenceHoldsAndWhichGroupsDiffer) {
  // Licences made by the command line with the same key: one for this machine, one for the machine
  // after a processor and a Windows upgrade.
  const auto issue = [&](const std::string& line) {
    return RunCommand(std::string(PASTELINE_PATH) + " licence issue --key " +
                      Quoted(key_name_ + ".pem") + " --product Other --line " + Quoted(line) +
                      " 2>/dev/null")
        .output;
  };
  const std::string here = issue(kExampleLine);
  const std::string there = issue(kOtherLine);
  ASSERT_EQ(here.rfind("MDL-", 0), 0u);
  const std::string cookie = FormCookie();
  const std::string token = FormToken(cookie, 1);
  httplib::Headers headers = VendorHeadersWithCookie(kVendorPassword, cookie);
  httplib::Client client = site_->Client();
  const struct {
    std::string licence;
    const char* verdict;
    const char* groups;
  } cases[] = {
      {here, "The licence holds for this machine.", "none"},
      {there, "It does not hold: more groups of facts differ than its tolerance allows.",
       "processor, Windows"},
      {"MDL-0000", "It does not hold: this is not a licence text.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.licence);
    httplib::Result answer =
        client.Post("/vendor/received/1/check", headers,
                    FormBody({{"licence", c.licence}, {"token", token}}), kForm);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const std::size_t result = answer->body.find("<div id=\"check-result\"");
    ASSERT_NE(result, std::string::npos) << answer->body;
    const std::string shown = answer->body.substr(result);
    EXPECT_TRUE(Contains(shown, std::string("<strong>") + c.verdict + "</strong>")) << shown;
    if (c.groups != nullptr) {
      EXPECT_TRUE(Contains(shown, std::string("<span class=\"groups\">") + c.groups + "</span>"))
          << shown;
    }
  }
  // The check is a form post too: without the page's token it is refused.
  httplib::Result refused =
      client.Post("/vendor/received/1/check", headers, FormBody({{"licence", here}}), kForm);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(IssuedTexts(1).empty());
}

// The customer's private link: the receipt and, once issued, the licence to copy; an unknown token
// is not found; only the token's SHA-256 is stored.
TEST_F(LicenceSiteTest, PrivateLinkShowsTheLicenceOnceIssued) {
  httplib::Client client = site_->Client();
  httplib::Result form = client.Post(
      "/", "text=" + httplib::detail::encode_query_param(PastedText(kExampleLine)), kForm);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->get_header_value("Cache-Control"), "no-store");
  const std::string link =
      FirstMatch(form->body, "<a id=\"private-link\" href=\"(/r/[0-9a-f]{32})\">");
  ASSERT_FALSE(link.empty()) << form->body;
  EXPECT_NE(link, private_link_);

  httplib::Result before = client.Get(link);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  // The link's page shows the receipt's code, as the answer did and as the vendor's receipt 3 has.
  const std::string code = CodeOnPage(before->body);
  ASSERT_FALSE(code.empty()) << before->body;
  EXPECT_EQ(CodeOnPage(form->body), code);
  EXPECT_EQ(VendorCode(3), code);
  EXPECT_FALSE(Contains(before->body, "licence-text"));
  EXPECT_EQ(before->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(before->get_header_value("Referrer-Policy"), "no-referrer");

  httplib::Result issued =
      client.Post("/api/vendor/received/3/licence", Vendor(), "{}", "application/json");
  ASSERT_TRUE(issued);
  ASSERT_EQ(issued->status, 201);
  const std::vector<std::string> texts = IssuedTexts(3);
  ASSERT_EQ(texts.size(), 1u);
  httplib::Result after = client.Get(link);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  EXPECT_TRUE(
      Contains(after->body, "<textarea id=\"licence-text\" readonly>" + texts[0] + "</textarea>"));
  EXPECT_TRUE(Contains(after->body, "<button type=\"button\" id=\"copy-licence\">"));
  EXPECT_TRUE(Contains(after->body, "<script src=\"/copy.js\"></script>"));
  // The other receipt's link shows only its own receipt, without a licence.
  httplib::Result other = client.Get(private_link_);
  ASSERT_TRUE(other);
  EXPECT_EQ(CodeOnPage(other->body), VendorCode(1));
  EXPECT_NE(CodeOnPage(other->body), code);
  EXPECT_FALSE(Contains(other->body, "licence-text"));
  // The script comes from the site itself, which the pages' policy allows.
  httplib::Result script = client.Get("/copy.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->get_header_value("Content-Security-Policy"), "default-src 'self'");
  EXPECT_TRUE(Contains(script->body, "getElementById('copy-licence')"));

  std::string unknown_token = link.substr(3);
  unknown_token[0] = unknown_token[0] == '0' ? '1' : '0';
  for (const std::string& path :
       {"/r/" + unknown_token, "/r/" + unknown_token.substr(0, 31), std::string("/r/x"), link + "/",
        link.substr(0, link.size() - 1)}) {
    SCOPED_TRACE(path);
    httplib::Result missing = client.Get(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(Contains(missing->body, "licence-text"));
  }

  // The store keeps the SHA-256 of the token and never the token itself.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const std::string token = link.substr(3);
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(store_path_.c_str(), &database), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT private_link_hash FROM receipt WHERE id = 3", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(std::string(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                        sqlite3_column_bytes(statement, 0)),
            std::string(reinterpret_cast<const char*>(digest), sizeof digest));
  sqlite3_finalize(statement);
  sqlite3_close(database);
  site_->Stop();
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream file(store_path_ + suffix, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_FALSE(Contains(bytes.str(), token)) << "the token is in " << store_path_ << suffix;
  }
}

// The routes over a SQLite store of their own, answering in process.
class PrivateLinkRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = ReceiptStore::Open(folder_.path() + "/r.sqlite", error);
    ASSERT_NE(store_, nullptr) << error;
    RouteSettings settings;
    settings.max_receipts_per_minute = 0;
    routes_ = std::make_unique<Routes>(settings, *store_);
  }
  // Receives the example text with the reference; its private link's token, empty on a failure.
  std::string PostReceipt(const std::string& reference) {
    HttpRequest post;
    post.method = "POST";
    post.path = "/";
    post.params = {{"text", PastedText(kExampleLine)}, {"reference", reference}};
    const HttpResponse answer = routes_->Answer(post);
    EXPECT_EQ(answer.status, 200);
    return FirstMatch(answer.body, "href=\"/r/([0-9a-f]{32})\"");
  }
  TemporaryFolder folder_;
  std::unique_ptr<ReceiptStore> store_;
  std::unique_ptr<Routes> routes_;
};
class PrivateLinkPage : public PrivateLinkRoutes {};
class PrivateLinkTiming : public PrivateLinkRoutes {};

// The page's elements in order, their text left out: "<html", "<head", ..., "</html".
std::vector<std::string> ElementsOf(const std::string& page) {
  static const std::regex tag("<(/?[A-Za-z][A-Za-z0-9]*)");
  std::vector<std::string> elements;
  for (std::sregex_iterator at(page.begin(), page.end(), tag), end; at != end; ++at) {
    elements.push_back((*at)[1]);
  }
  return elements;
}

// An unknown token's page is built as a known one's is, the store asked alike: the same elements
// in the same order, of about the same length (a receipt of one reading, with no reference or
// licence, as the stand-in has none).
TEST_F(PrivateLinkPage, AnUnknownTokensPageIsBuiltLikeAKnownOnes) {
  const std::string token = PostReceipt("");
  ASSERT_FALSE(token.empty());
  for (Language language : {Language::kEnglish, Language::kPolish}) {
    const PrivateLinkLookup known = LookUpPrivateLink(*store_, token, language);
    const PrivateLinkLookup unknown =
        LookUpPrivateLink(*store_, "0123456789abcdef0123456789abcdef", language);
    ASSERT_TRUE(known.receipt);
    EXPECT_FALSE(unknown.receipt);
    ASSERT_FALSE(known.page.empty());
    EXPECT_EQ(ElementsOf(unknown.page), ElementsOf(known.page));
    EXPECT_GT(unknown.page.size(), known.page.size() * 9 / 10);
    EXPECT_LT(unknown.page.size(), known.page.size() * 11 / 10);
  }
}

// An unknown token is answered after as long as a known one: the same lookups and a page rendered
// either way. Timed on the routes themselves, without the network's noise, with the known and the
// unknown requests taking turns so that a busy machine slows both alike; the medians compared.
TEST_F(PrivateLinkTiming, UnknownTokenTakesAsLongAsAKnownOne) {
  std::string token;
  for (int i = 0; i < 50; ++i) {
    token = PostReceipt("R-" + std::to_string(i));
    ASSERT_FALSE(token.empty());
  }
  Routes& routes = *routes_;
  std::mt19937 random(7);
  const auto time_of = [&routes](const std::string& path, int expected_status) {
    HttpRequest get;
    get.method = "GET";
    get.path = path;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse answer = routes.Answer(get);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.status, expected_status);
    return std::chrono::duration<double, std::micro>(took).count();
  };
  std::vector<double> known;
  std::vector<double> unknown;
  for (int i = 0; i < 400; ++i) {
    char other[33];
    std::snprintf(other, sizeof other, "%08x%08x%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()), static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    if (i % 2 == 0) {
      known.push_back(time_of("/r/" + token, 200));
      unknown.push_back(time_of(std::string("/r/") + other, 404));
    } else {
      unknown.push_back(time_of(std::string("/r/") + other, 404));
      known.push_back(time_of("/r/" + token, 200));
    }
  }
  const auto median = [](std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  };
  const double known_median = median(known);
  const double unknown_median = median(unknown);
  std::printf("private link answered in %.1f us (known) and %.1f us (unknown), medians of %zu\n",
              known_median, unknown_median, known.size());
  // The two do the same work (measured: the unknown 5 to 16 % slower, for its stand-in's reading
  // and the page of 404 after the stand-in's). A shortcut for unknown tokens takes less: without
  // the lookup a small fraction of the time, without the stand-in's page about 80 %.
  EXPECT_GT(unknown_median, 0.85 * known_median);
  EXPECT_LT(unknown_median, 1.4 * known_median);
}

// The server's licence options: the key is checked before it serves.
TEST(LicenceServeOptions, KeyIsCheckedAtStart) {
  TemporaryFolder folder;
  const std::string name = folder.path() + "/vendor";
  ASSERT_EQ(RunCommand(std::string(PASTELINE_PATH) + " licence keygen --out " + Quoted(name) +
                       " >/dev/null 2>&1")
                .status,
            0);
  const std::string malformed = folder.path() + "/malformed.pem";
  std::ofstream(malformed) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string store = folder.path() + "/r.sqlite";
  const struct {
    std::vector<std::string> options;
    int status;
    const char* said;
  } refused[] = {
      {{"--licence-key", folder.path() + "/none.pem"}, 2, "--licence-key"},
      {{"--licence-key", malformed}, 2, "--licence-key"},
      {{"--licence-key", name + ".pub"}, 2, "--licence-key"},
      {{"--licence-key", name + ".pem", "--licence-product", "Zam\xC3\xB3wienie"},
       2,
       "bad option --licence-product"},
      {{"--licence-key", name + ".pem", "--licence-tolerance", "5"},
       2,
       "bad option --licence-tolerance"},
      {{"--licence-key", name + ".pem", "--licence-days", "0"}, 2, "bad option --licence-days"},
      {{"--licence-product", "Acme"}, 2, "need --licence-key"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.options[1]);
    std::vector<std::string> arguments = {"--listen", "127.0.0.1:0", "--store", store};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ServeProcess server(arguments);
    EXPECT_EQ(server.port(), 0) << server.first_line();
    EXPECT_EQ(server.End(SIGTERM), c.status);
    EXPECT_TRUE(Contains(server.Errors(), c.said));
  }
  EXPECT_NE(access(store.c_str(), F_OK), 0) << "the store was opened before the key was checked";

  // A key others can read is used, with a warning.
  ASSERT_EQ(chmod((name + ".pem").c_str(), 0644), 0);
  ServeProcess server({"--listen", "127.0.0.1:0", "--store", store, "--licence-key", name + ".pem",
                       "--licence-product", "Acme", "--licence-days", "365", "--licence-tolerance",
                       "2"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  EXPECT_EQ(server.End(SIGTERM), 0);
  EXPECT_TRUE(Contains(server.Errors(), "warning: others can read the private key"));

  // So is one its group can read, with the same warning; one only its owner reads, without.
  for (const auto& [mode, warned] : {std::pair{0640, true}, std::pair{0440, true},
                                     std::pair{0600, false}, std::pair{0400, false}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod((name + ".pem").c_str(), static_cast<mode_t>(mode)), 0);
    ServeProcess serving({"--listen", "127.0.0.1:0", "--store", store, "--licence-key",
                          name + ".pem", "--licence-product", "Acme"});
    ASSERT_GT(serving.port(), 0) << serving.first_line();
    EXPECT_EQ(serving.End(SIGTERM), 0);
    EXPECT_EQ(Contains(serving.Errors(), "warning: others can read the private key"), warned);
  }
}

}  // namespace
}  // namespace machinedata::serve
