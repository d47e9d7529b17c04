// The website in process: each route's main paths and errors, the language choice, the vendor's
// password, body and rate limits, TLS, hostile input, slow clients and restarts.
#include "serve/website.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "serve_test_support.h"
#include "test_helpers.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// OpenOptions and Vendor both take the password from here, so a site and its requests agree by
// default. The near misses tried in VendorViewsNeedTheirPassword are cut from it too.
const std::string kVendorPassword = "correct horse battery staple";

// Zero in the two limits means no limit, and the tests depend on it: one posts 57 receipts in a
// row from a single address and expects 201 for each, another sends 20 wrong passwords before its
// last good one. A test of a limit sets its own number on top of these options.
WebsiteOptions OpenOptions() {
  WebsiteOptions options;
  options.routes.vendor_password = kVendorPassword;
  options.routes.max_receipts_per_minute = 0;
  options.routes.max_failed_passwords_per_minute = 0;
  return options;
}

// Builds an HTTP Basic header with the user name vendor, as a one-entry list that goes straight
// into Get. Passing another password makes a request that should be refused.
httplib::Headers Vendor(const std::string& password = kVendorPassword) {
  return {httplib::make_basic_authentication_header("vendor", password)};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The base class supplies store_path_, the database the sites run on, and folder_, where other
// files can go. A test that starts a second RunningWebsite on the same store_path_ finds the
// receipts the first one kept, which the password and restart tests rely on.
class WebsiteTest : public FreshStoreTest {};

// Sends the table's requests in order to one site, then reads the vendor's list to see how many of
// them left a receipt.
TEST_F(WebsiteTest, RoutesAnswerTheirMainPathsAndErrors) {
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  const std::string text = PastedText(kExampleLine);
  std::string json_text = "{\"text\": \"";
  // The bytes have to be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be negative,
  // pass the test for less than 0x80 and be printed as a long ffffffc3.
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
    // Every byte of the UTF-8 below 0x80 as an escape, the rest as it is: both forms are read.
    json_text += c < 0x80 ? std::string(escaped) : std::string(1, static_cast<char>(c));
  }
  json_text += "\", \"reference\": \"ORDER-7\"}";
  // One row is one request and what must come back. answer_type is compared as a prefix, so a
  // charset may follow it, and answer_part may stand anywhere in the body. The rows with
  // text.substr are pastes cut short, which must give 422 and not a partly read record.
  const struct {
    const char* method;
    const char* path;
    std::string body;
    const char* content_type;
    int status;
    const char* answer_type;
    std::string answer_part;
  } routes[] = {
      {"GET", "/", "", "", 200, "text/html", "id=\"text\""},
      {"GET", "/style.css", "", "", 200, "text/css", "font-family"},
      {"GET", "/healthz", "", "", 200, "application/json", "\"ok\""},
      {"GET", "/no/such/page", "", "", 404, "text/html", "There is no page at this address."},
      {"POST", "/api/decode", text, "text/plain", 200, "application/json",
       "\"status\": \"decoded\", \"line\": \"" + kExampleLine + "\""},
      {"POST", "/api/decode", json_text, "application/json", 200, "application/json",
       "\"line\": \"" + kExampleLine + "\""},
      {"POST", "/api/decode", text.substr(0, 30), "text/plain", 422, "application/json",
       "\"reason\": \"cut_short\""},
      {"POST", "/api/decode", "{\"text\": 5}", "application/json", 400, "application/json",
       "JSON object"},
      {"POST", "/api/decode", text, "application/xml", 415, "application/json", "text/plain"},
      {"POST", "/api/received", text, "text/plain", 201, "application/json",
       "\"status\": \"decoded\", \"line\": \"" + kExampleLine + "\""},
      {"POST", "/api/received", json_text, "application/json", 201, "application/json",
       "\"reference\": \"ORDER-7\""},
      {"POST", "/api/received", "hello", "text/plain", 422, "application/json",
       "\"reason\": \"no_paste_line\""},
      {"POST", "/", "text=" + httplib::detail::encode_query_param(text) + "&reference=A-1",
       "application/x-www-form-urlencoded", 200, "text/html",
       "<code id=\"line\" class=\"line\">" + kExampleLine + "</code>"},
      {"POST", "/", "text=" + httplib::detail::encode_query_param(text.substr(0, 50)),
       "application/x-www-form-urlencoded", 422, "text/html",
       "The text is cut off. Copy it again with the Copy window contents button and paste all of "
       "it."},
      {"GET", "/api/vendor/received", "", "", 401, "application/json", "password"},
  };
  httplib::Client client = site.Client();
  for (const auto& route : routes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.path + " " + route.content_type);
    // A method other than GET is sent as a POST, so a row for a third method would need a branch
    // of its own here.
    httplib::Result result = std::string(route.method) == "GET"
                                 ? client.Get(route.path)
                                 : client.Post(route.path, route.body, route.content_type);
    // A request that got no answer has to end the test here, since the checks below dereference
    // the result.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, route.status) << result->body;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result->get_header_value("Content-Type").rfind(route.answer_type, 0), 0u)
        << result->get_header_value("Content-Type");
    EXPECT_TRUE(Contains(result->body, route.answer_part)) << result->body;
    // The three security headers are expected on error answers as well as on pages and JSON, which
    // is why they are checked inside the loop and not in a row of the table.
    EXPECT_EQ(result->get_header_value("Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY");
  }
  // The three acknowledged receipts, and nothing for the texts that could not be read.
  httplib::Result list = client.Get("/api/vendor/received", Vendor());
  ASSERT_TRUE(list);
  // The three are the plain and the JSON post to /api/received and the form with the whole text.
  // The comma in the pattern keeps a total such as 30 from matching.
  EXPECT_TRUE(Contains(list->body, "\"total\": 3,")) << list->body;
}

// The customer's page: text area, reference and send button in that order, the text area focused
// when the page opens, a plain form post.
TEST_F(WebsiteTest, TheCustomersPageIsAPlainForm) {
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  httplib::Result page = site.Client().Get("/");
  ASSERT_TRUE(page);
  const std::string& html = page->body;
  const std::size_t form = html.find("<form method=\"post\" action=\"/?lang=en\"");
  const std::size_t text = html.find("<textarea id=\"text\" name=\"text\"");
  const std::size_t reference = html.find("<input id=\"reference\" name=\"reference\"");
  const std::size_t send = html.find("<button id=\"send\" type=\"submit\"");
  // These checks must come before the comparisons: npos is the largest size_t, so a missing send
  // button would otherwise pass as the last element, and substr from npos would throw.
  ASSERT_NE(form, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  ASSERT_NE(reference, std::string::npos);
  ASSERT_NE(send, std::string::npos);
  EXPECT_LT(form, text);
  EXPECT_LT(text, reference);
  EXPECT_LT(reference, send);
  // Cutting from the start of the tag to its closing bracket makes sure that the attribute belongs
  // to the text area and not to a later element. The reference's maxlength is looked for in the
  // same way.
  EXPECT_TRUE(Contains(html.substr(text, html.find('>', text) - text), "autofocus"));
  EXPECT_TRUE(
      Contains(html.substr(reference, html.find('>', reference) - reference), "maxlength=\"100\""));
  // The page has to work without scripts, so any script element at all is a failure.
  EXPECT_FALSE(Contains(html, "<script"));
  // Without tabindex the Tab key follows the order in the document, which the position checks
  // above have just established.
  EXPECT_FALSE(Contains(html, "tabindex"));
}

TEST_F(WebsiteTest, EnglishOrPolishAfterTheBrowserOrTheQuery) {
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  // Walks through the choice: a language the site lacks is passed over, so "de-DE,pl;q=0.5" gives
  // Polish, while "de-DE" alone falls back to English. With both languages present the higher q
  // wins, a missing q counting as 1. The last two rows set the query against the header, and the
  // query wins.
  const struct {
    const char* accept_language;
    const char* path;
    const char* lang;
    const char* heading;
  } cases[] = {
      {"", "/", "en", "Send your machine data"},
      {"pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7", "/", "pl", "Wyślij dane komputera"},
      {"en-GB,en;q=0.9,pl;q=0.8", "/", "en", "Send your machine data"},
      {"de-DE,pl;q=0.5", "/", "pl", "Wyślij dane komputera"},
      {"de-DE", "/", "en", "Send your machine data"},
      {"pl", "/?lang=en", "en", "Send your machine data"},
      {"en", "/?lang=pl", "pl", "Wyślij dane komputera"},
  };
  httplib::Client client = site.Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accept_language) + " " + c.path);
    httplib::Headers headers;
    // An empty accept_language stands for a request without the header, not for one with an empty
    // value.
    if (*c.accept_language) headers.emplace("Accept-Language", c.accept_language);
    httplib::Result page = client.Get(c.path, headers);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Contains(page->body, std::string("<html lang=\"") + c.lang + "\">"));
    EXPECT_TRUE(Contains(page->body, std::string("<h1>") + c.heading + "</h1>"));
  }
  // The Polish answer to an unreadable text, in the words the Polish page uses.
  httplib::Result polish =
      client.Post("/?lang=pl", "text=%23x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(polish);
  // The form body decodes to the text "#x". No Accept-Language is sent with it, so the Polish
  // wording can come only from the lang in the address.
  EXPECT_EQ(polish->status, 422);
  EXPECT_TRUE(Contains(polish->body, "Tekst jest ucięty.")) << polish->body;
}

// Runs two sites one after the other on the same store: first one without a password, where the
// views are closed to everybody, then one with a password. The receipt posted to the first is the
// one the second must show.
TEST_F(WebsiteTest, VendorViewsNeedTheirPassword) {
  const std::vector<std::string> vendor_paths = {"/vendor/received", "/vendor/received/1",
                                                 "/vendor/received.csv", "/api/vendor/received",
                                                 "/api/vendor/received/1"};
  {
    WebsiteOptions off = OpenOptions();
    // With no password configured even the right credentials get 403, not 401, since no password
    // could open the views. The answer must contain PASTELINE_VENDOR_PASSWORD.
    off.routes.vendor_password.reset();
    RunningWebsite site(store_path_, off);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    // Receiving works without a vendor password. This is receipt 1, which the paths ending in /1
    // ask for, and its hardware address is what the allowed answers are searched for further down.
    ASSERT_TRUE(client.Post("/api/received", PastedText(kExampleLine), "text/plain"));
    for (const std::string& path : vendor_paths) {
      httplib::Result result = client.Get(path, Vendor());
      ASSERT_TRUE(result) << path;
      EXPECT_EQ(result->status, 403) << path;
      EXPECT_TRUE(Contains(result->body, "PASTELINE_VENDOR_PASSWORD")) << path;
    }
  }
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  for (const std::string& path : vendor_paths) {
    SCOPED_TRACE(path);
    httplib::Result none = client.Get(path);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 401);
    // A browser asks its user for a password only when the 401 carries this challenge.
    EXPECT_EQ(none->get_header_value("WWW-Authenticate").rfind("Basic realm=", 0), 0u);
    // Besides a plain wrong word these are the right password with one character added, with its
    // first one missing, and an empty one, so a comparison by prefix, by suffix or over the
    // shorter length would be caught.
    for (const std::string& wrong :
         {std::string("wrong"), kVendorPassword + "x", kVendorPassword.substr(1), std::string()}) {
      httplib::Result refused = client.Get(path, Vendor(wrong));
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 401) << wrong;
      EXPECT_FALSE(Contains(refused->body, kExampleLine));
    }
    httplib::Result allowed = client.Get(path, Vendor());
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    EXPECT_TRUE(Contains(allowed->body, "00-1A-2B-3C-4D-5E")) << allowed->body;
    // Keeps customers' data out of browser and proxy caches, where it could be read without the
    // password.
    EXPECT_EQ(allowed->get_header_value("Cache-Control"), "no-store");
  }
}

// The vendor's list, filters, pages and CSV, and a receipt's changes against the previous one.
TEST_F(WebsiteTest, VendorListsFiltersAndComparesReceipts) {
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  // Posts one line with its reference in the query, since the body is plain text. An ASSERT inside
  // a lambda leaves only the lambda: after a failed send the test goes on, and the ids expected
  // below no longer fit.
  auto send = [&](const std::string& line, const std::string& reference) {
    httplib::Result result =
        client.Post("/api/received?reference=" + httplib::detail::encode_query_param(reference),
                    PastedText(line), "text/plain");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 201) << result->body;
  };
  send(kExampleLine, "A");  // 1
  send(kOtherLine, "A");    // 2: processor_count, os_version, ip_address changed
  send(kExampleLine, "");   // 3
  // Differs from the two shared lines in its hardware address, so receipts with this line must not
  // be taken as earlier ones of that machine.
  const std::string moved = "0A-0B-0C-0D-0E-0F|9|8|8664|6|10|1000|1|2|77|10.0.0.2|10.0.0.1";
  send(moved, "");                                       // 4: another machine
  send(kOtherLine, "");                                  // 5: same hardware address as 3
  // Brings the total to 57, so that with 50 to a page the second page holds ids 7 to 1. The
  // reference starts with an equals sign, which a spreadsheet would run as a formula; the CSV must
  // put an apostrophe before it.
  for (int i = 0; i < 52; ++i) send(moved, "=SUM(A1)");  // 6 to 57

  // The expected comparisons follow from the seven kinds of send above. Receipt 2 is set against 1
  // because both carry reference A. Receipt 5 has no reference, so the hardware address decides: 4
  // is another machine and is skipped, which leaves 3. Receipt 3 finds 2 in the same way, although
  // 2 has a reference. The hardware filter counts receipt 4 and the 52 after it, 53 in all.
  const struct {
    const char* path;
    const char* part;
  } pages[] = {
      {"/api/vendor/received/2",
       R"("previous": 1, "compared_by": "reference", "changes": [{"fact": "processor_count", )"
       R"("before": ["2"], "after": ["4"], "certain": true}, {"fact": "os_version", )"
       R"("before": ["601"], "after": ["1000"], "certain": true}, {"fact": "ip_address", )"
       R"("before": ["192.168.1.10"], "after": ["192.168.1.11"], "certain": true}]})"},
      {"/api/vendor/received/5", R"("previous": 3, "compared_by": "hardware_address")"},
      {"/api/vendor/received/1", R"("previous": null, "changes": null})"},
      {"/api/vendor/received/3", R"("previous": 2, "compared_by": "hardware_address")"},
      {"/api/vendor/received?reference=A",
       R"({"total": 2, "page": 1, "page_size": 50, "receipts": [{"id": 2,)"},
      {"/api/vendor/received?hardware=0A-0B-0C-0D-0E-0F", R"({"total": 53,)"},
      {"/api/vendor/received",
       R"({"total": 57, "page": 1, "page_size": 50, "receipts": [{"id": 57,)"},
      {"/api/vendor/received?page=2", R"("page": 2, "page_size": 50, "receipts": [{"id": 7,)"},
      {"/vendor/received/2",
       "<tr id=\"change-os_version\"><th scope=\"row\">Windows version</th><td "
       "class=\"value\">601</td><td class=\"value\">1000</td></tr>"},
      {"/vendor/received?page=2",
       "<nav class=\"pages\"><a href=\"/vendor/received?lang=en\">Newer</a> Page 2 of 2"},
      {"/vendor/received.csv?reference=A", "\r\n2,\"20"},
      {"/vendor/received.csv", ",\"'=SUM(A1)\","},
      {"/api/vendor/received/999", "no such receipt"},
  };
  for (const auto& page : pages) {
    httplib::Result result = client.Get(page.path, Vendor());
    ASSERT_TRUE(result) << page.path;
    EXPECT_TRUE(Contains(result->body, page.part)) << page.path << "\n" << result->body;
  }
  httplib::Result csv = client.Get("/vendor/received.csv?reference=A", Vendor());
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->body.rfind(
                "id,received_at,reference,client_address,status,reading,line,hardware_address,", 0),
            0u);
  // One line end each for the heading row and for receipts 2 and 1; the filter must hold for the
  // export too.
  EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 3);
  httplib::Result second_page = client.Get("/api/vendor/received?page=2", Vendor());
  ASSERT_TRUE(second_page);
  EXPECT_EQ(second_page->body.find("\"id\": 8,"), std::string::npos);  // the first page's last
  // The comma matters: without it the pattern would also match ids such as 10.
  EXPECT_NE(second_page->body.find("\"id\": 1,"), std::string::npos);
}

// A reference and a text carrying markup, quotes and "&" come back escaped on every page.
TEST_F(WebsiteTest, HostileInputComesBackEscapedEverywhere) {
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  // The closing "&amp;" is already an escape. It must come back as "&amp;amp;", which shows that
  // the input is escaped exactly once and not taken as ready HTML.
  const std::string hostile = "<script>alert(\"x\")</script>'&amp;";
  const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;&amp;amp;";
  const std::string text = "Data " + hostile + " " + PastedText(kExampleLine) + " " + hostile;
  // The hostile string has 33 characters, so the cut at 40 leaves it whole and the reference stays
  // under its limit of 100.
  httplib::Params form = {{"text", text}, {"reference", hostile.substr(0, 40)}};
  httplib::Result received = client.Post("/", form);
  ASSERT_TRUE(received);
  ASSERT_EQ(received->status, 200) << received->body;
  httplib::Params unreadable = {{"text", hostile}, {"reference", hostile.substr(0, 40)}};
  httplib::Result refused = client.Post("/", unreadable);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  // 101 letters are enough to break the limit of 100. The maxlength in the page binds only
  // browsers, so the server has to refuse this itself.
  httplib::Params long_reference = {{"text", text}, {"reference", std::string(101, 'r') + hostile}};
  httplib::Result too_long = client.Post("/", long_reference);
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->status, 422);

  std::vector<std::pair<std::string, std::string>> answers = {
      {"receipt page", received->body},
      {"refused page", refused->body},
      {"reference refused", too_long->body},
  };
  // These two pages take places 3 and 4 in answers; the last check of the test reads place 4, the
  // page of the one receipt accepted first.
  for (const char* path : {"/vendor/received", "/vendor/received/1"}) {
    httplib::Result page = client.Get(path, Vendor());
    ASSERT_TRUE(page);
    answers.emplace_back(path, page->body);
  }
  // Each pattern is a piece of the raw input that correct escaping removes. The third looks for
  // the apostrophe followed by "&amp", which in escaped form reads "&#39;&amp" and so does not
  // match.
  for (const auto& [what, body] : answers) {
    EXPECT_FALSE(Contains(body, "<script")) << what;
    EXPECT_FALSE(Contains(body, "alert(\"")) << what;
    EXPECT_FALSE(Contains(body, "'&amp")) << what;
  }
  EXPECT_TRUE(Contains(received->body, escaped.substr(0, 40))) << received->body;
  EXPECT_TRUE(Contains(refused->body, escaped)) << refused->body;
  EXPECT_TRUE(Contains(answers[4].second, escaped)) << answers[4].second;  // the text as received
}

// Bodies over 64 KiB, or of a length not given, are refused before they are read.
TEST_F(WebsiteTest, RefusesLargeBodiesUnread) {
  // A server that waited for the body would close the connection at the request timeout with no
  // answer at all.
  WebsiteOptions options = OpenOptions();
  options.http.request_timeout = std::chrono::seconds(60);
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  // One byte over the limit is refused for its size. Exactly the limit, in the next request, gets
  // through to the decoder and fails there with 422 because it holds no paste line, so the limit
  // itself is still allowed.
  httplib::Result large =
      client.Post("/api/decode", std::string(http::kMaxBodyBytes + 1, 'a'), "text/plain");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  httplib::Result fits =
      client.Post("/api/decode", std::string(http::kMaxBodyBytes, 'a'), "text/plain");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 422);

  // A claim of a gigabyte, with a few bytes sent: answered, not waited for.
  const int socket_fd = ConnectToLoopback(site.port());
  ASSERT_GE(socket_fd, 0);
  // Written to a raw socket because an HTTP client would send as many bytes as it announces; here
  // two follow a claim of a gigabyte.
  const std::string request =
      "POST /api/received HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
      "Content-Length: 1000000000\r\n\r\n#x";
  ASSERT_EQ(send(socket_fd, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  // Zeroed, and read one byte short of its size, so that the answer is always a terminated string.
  char answer[64] = {};
  ASSERT_GT(recv(socket_fd, answer, sizeof answer - 1, 0), 0);
  EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 413", 0), 0u) << answer;
  close(socket_fd);

  // A chunked body has no length up front to hold against the limit, so even three bytes are
  // refused, with 411.
  httplib::Headers chunked = {{"Transfer-Encoding", "chunked"}};
  httplib::Result unsized = client.Post("/api/decode", chunked, "abc", "text/plain");
  ASSERT_TRUE(unsized);
  EXPECT_EQ(unsized->status, 411);
}

TEST_F(WebsiteTest, LimitsReceiptsPerClientAddressPerMinute) {
  WebsiteOptions options = OpenOptions();
  // Must be set before the site is built from these options. Five posts then go over the limit
  // when they all fall within one minute.
  options.routes.max_receipts_per_minute = 3;
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) {
    httplib::Result result = client.Post("/api/received", PastedText(kExampleLine), "text/plain");
    ASSERT_TRUE(result);
    statuses.push_back(result->status);
    if (result->status == 429) {
      EXPECT_EQ(result->get_header_value("Retry-After"), "60");
    }
  }
  // A minute boundary may fall between the requests, which starts the count afresh.
  const int refused = static_cast<int>(std::count(statuses.begin(), statuses.end(), 429));
  EXPECT_GE(refused, 1);
  EXPECT_LE(refused, 2);
  // The first post to a new site is under the limit whatever the clock does.
  EXPECT_EQ(statuses[0], 201);
  httplib::Result page = client.Post("/", httplib::Params{{"text", PastedText(kExampleLine)}});
  ASSERT_TRUE(page);
  // Whether the form is refused too depends on the minute it falls in, so the wording is checked
  // only when it is.
  if (page->status == 429) {
    EXPECT_TRUE(Contains(page->body, "Too many texts")) << page->body;
  }
  // Decoding stores nothing and is not limited.
  httplib::Result decode = client.Post("/api/decode", PastedText(kExampleLine), "text/plain");
  ASSERT_TRUE(decode);
  EXPECT_EQ(decode->status, 200);
}

TEST_F(WebsiteTest, ServesHttpsWithItsCertificate) {
  const std::string certificate = folder_.path() + "/cert.pem";
  const std::string key = folder_.path() + "/key.pem";
  // ASSERTs inside the helper end only the helper; this wrapper ends the test as well, before a
  // site is started with files that may not exist.
  ASSERT_NO_FATAL_FAILURE(MakeTestCertificate(folder_.path(), "rsa:2048"));
  WebsiteOptions options = OpenOptions();
  options.http.tls_certificate = certificate;
  options.http.tls_key = key;
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  httplib::SSLClient client("127.0.0.1", site.port());
  // The client takes this one certificate as its authority and checks the server against it, so a
  // site presenting another certificate would fail the request.
  client.set_ca_cert_path(certificate.c_str());
  client.enable_server_certificate_verification(true);
  httplib::Result result = client.Post("/api/received", PastedText(kExampleLine), "text/plain");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 201);
  httplib::Client plain = site.Client();
  // Plain HTTP to the TLS port must bring no answer at all, not a page sent unencrypted.
  EXPECT_FALSE(plain.Get("/healthz"));

  WebsiteOptions missing = OpenOptions();
  missing.http.tls_certificate = folder_.path() + "/none.pem";
  missing.http.tls_key = key;
  std::string error;
  // A store of its own, as the first site is still running on store_path_. It is declared before
  // the Website that uses it and so outlives it.
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(folder_.path() + "/other.sqlite", error);
  ASSERT_NE(store, nullptr);
  Website broken(missing, *store);
  // A certificate file that is not there must make Bind fail with a message about TLS, instead of
  // leaving the site to run without encryption.
  EXPECT_FALSE(broken.Bind(error));
  EXPECT_TRUE(Contains(error, "TLS")) << error;
}

// Fifty connections that send the start of a request and then nothing hold no worker a normal
// request needs.
TEST_F(WebsiteTest, SlowClientsDoNotStopOthers) {
  WebsiteOptions options = OpenOptions();
  // Held workers would answer only once the slow connections are closed.
  options.http.request_timeout = std::chrono::seconds(30);
  // Both timeouts are far longer than the test takes, so the server has no reason to close the
  // slow connections while they are being counted.
  options.http.connections.head_timeout = std::chrono::seconds(30);
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  std::vector<int> slow;
  for (int i = 0; i < 50; ++i) {
    const int socket_fd = ConnectToLoopback(site.port());
    ASSERT_GE(socket_fd, 0);
    // The 13 bytes end in the middle of the path, so the server is still waiting for the rest of
    // the request line.
    ASSERT_EQ(send(socket_fd, "POST /api/rec", 13, 0), 13);
    slow.push_back(socket_fd);
  }
  // Gives the server time to accept the fifty connections, so that the normal request really comes
  // after them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Result result =
      site.Client().Post("/api/received", PastedText(kExampleLine), "text/plain");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 201);
  // Looks at the socket without waiting or consuming anything. An open connection with nothing to
  // read gives -1 and EAGAIN; one closed by the server gives 0, and one that was answered gives 1.
  const auto still_open = [](int socket_fd) {
    char byte = 0;
    return recv(socket_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
  };
  EXPECT_EQ(std::count_if(slow.begin(), slow.end(), still_open), 50)
      << "answered only once slow connections were closed";
  for (int socket_fd : slow) close(socket_fd);
}

TEST_F(WebsiteTest, ARestartKeepsEveryReceipt) {
  std::vector<std::string> lines;
  {
    RunningWebsite site(store_path_, OpenOptions());
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    // A fixed seed gives the same twenty records in each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (int i = 0; i < 20; ++i) {
      const std::string line = JoinedLine(RandomMachineRecord(generator));
      httplib::Result result = client.Post("/api/received", PastedText(line), "text/plain");
      ASSERT_TRUE(result);
      // A random record need not be accepted, so only acknowledged lines are expected back. The
      // check for at least 15 below keeps the test from passing with next to nothing stored.
      if (result->status == 201) lines.push_back(line);
    }
  }
  ASSERT_GE(lines.size(), 15u);
  RunningWebsite site(store_path_, OpenOptions());
  ASSERT_TRUE(site.ok());
  std::int64_t total = 0;
  // The limit of 100 is above the 20 receipts that can exist, so one page holds them all.
  const std::vector<Receipt> receipts = site.store().List({}, 0, 100, total, MustRead());
  ASSERT_EQ(total, static_cast<std::int64_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The list is newest first and lines is oldest first, so the index runs backwards: with 20
    // lines, lines[0] is in receipts[19].
    const Receipt& receipt = receipts[lines.size() - 1 - i];
    const std::vector<std::string> stored = receipt.Lines();
    EXPECT_NE(std::find(stored.begin(), stored.end(), lines[i]), stored.end()) << receipt.id;
    EXPECT_EQ(receipt.text, PastedText(lines[i]));
  }
}

}  // namespace
}  // namespace machinedata::serve
