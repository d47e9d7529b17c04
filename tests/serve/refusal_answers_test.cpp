// How the website answers what it refuses: the media types it takes, what the customer is told,
// Vary on answers in the customer's language, and each error's own status.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "http/http_server.h"
#include "safety_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// The status tells two refusals apart: 415 means the media type itself was not taken, while 422
// means the type was taken and the text inside was then refused. So "application/JSON" with the
// text "#x" expects 422, which shows that the type was recognised despite its capitals, and
// "application/jsonx" with the same body expects 415.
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
    // A result is empty when no answer came back, so the test must stop here before the status is
    // read through it.
    ASSERT_TRUE(result) << c.type;
    EXPECT_EQ(result->status, c.status) << c.type << " " << result->body;
  }
}

// What the customer is told about a form the page never sends, a UTF-16 text and a text pasted
// twice; and Vary on the answers whose words follow Accept-Language.
TEST_F(SafetyTest, ClearMessagesAndVary) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string text = PastedText(kExampleLine);
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero byte, so "#x" turns into 23 00 78
  // 00. The zero is appended as a char because an empty C string would add nothing.
  for (char c : std::string("#x") + text.substr(2, 40)) {
    utf16 += c;
    utf16 += '\0';
  }
  // Without its two mark bytes the text starts at 23 00, so only the zero bytes are left to give
  // the encoding away.
  std::string utf16_without_mark = utf16.substr(2);
  httplib::MultipartFormDataItems multipart = {{"text", text, "", ""}};
  httplib::Result as_multipart = client.Post("/", multipart);
  ASSERT_TRUE(as_multipart);
  EXPECT_EQ(as_multipart->status, 415);
  EXPECT_NE(as_multipart->body.find("The form was sent in a way this page never sends it."),
            std::string::npos);
  // Blanks around and between the two copies make no difference to the answer. In the last row the
  // second copy lacks its first character, so the halves differ and the customer reads "changed"
  // instead.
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
    // Params are sent percent-encoded, so the zero and FF bytes of the UTF-16 rows survive the
    // form.
    httplib::Result page = client.Post("/", httplib::Params{{"text", c.text}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
    EXPECT_NE(page->body.find(c.message), std::string::npos) << c.message << "\n" << page->body;
    // The API gets the same bytes as a plain body and must agree on the status; the wording is
    // checked on the page alone.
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
    // A missing header reads as an empty string, so "" here means that no Vary was sent. The page
    // for an unknown path varies, while the API's answer for one does not.
    EXPECT_EQ(answer->get_header_value("Vary"), varies ? "Accept-Language" : "") << path;
  }
}

// One request on its own connection, as bytes; the answer's protocol and status.
std::string StatusLine(int port, const std::string& request) {
  const int fd = ConnectToLoopback(port);
  if (fd < 0) return "(no connection)";
  // The server may answer and close before it has read everything; MSG_NOSIGNAL turns a write to a
  // closed connection into an error instead of a SIGPIPE that would end the test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  ssize_t got;
  // Looking for the line end first avoids another blocking read once the status line is complete,
  // even if the server keeps the connection open. A close or an error ends the loop too.
  while (answer.find("\r\n") == std::string::npos && (got = recv(fd, chunk, sizeof chunk, 0)) > 0) {
    answer.append(chunk, got);
  }
  close(fd);
  // Keeps the first 12 characters, such as "HTTP/1.1 404", without the reason phrase; an answer
  // cut short gives a shorter text.
  return answer.substr(0, std::string("HTTP/1.1 200").size());
}

TEST_F(SafetyTest, EveryErrorHasItsStatus) {
  WebsiteOptions options = Options();
  // With one receipt a minute, the second of two identical posts is the one answered 429.
  options.routes.max_receipts_per_minute = 1;
  RunningWebsite site(store_path_, options);
  ASSERT_TRUE(site.ok());
  const std::string text = PastedText(kExampleLine);
  // Content-Length is counted from the body, so requests built here are well formed and differ
  // only in path, type and content.
  const auto post = [](const std::string& path, const std::string& type, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // The first two rows depend on their order, since the 201 uses up the minute's only receipt. The
  // row with 65537 declares a body but sends none, so its 413 must come from the head alone. In
  // the last row the header's value is already kMaxHeadBytes long, and the request line and names
  // push the head past that.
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
  // The limit of one receipt is dropped so that neither of the two posts below can be answered 429
  // in place of 503. The trigger is kept in the database file, so the site reopened on the same
  // store meets it at every insert of a receipt.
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
