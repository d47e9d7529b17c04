// Every answer of the website, whole: status, the headers a client acts on, and the body, for one
// fixed sequence of requests against one store, compared byte for byte with the files in
// tests/serve/answers/. Times in answers are written as YYYY-MM-DDTHH:MM:SSZ (in a workbook,
// YYYY-MM-DDTHH:MM:SS.000).
//
// PASTELINE_WRITE_ANSWERS=1 writes the files instead: only for a change meant to be seen.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// Both sides use this one value: the test gives it to the site's options, and Vendor() sends it as
// the Basic password.
const std::string kVendorPassword = "correct horse battery staple";
const char kForm[] = "application/x-www-form-urlencoded";

// One request and the name its answer is filed under. The tables below fill it by position, so the
// order of the fields must stay as it is.
struct Exchange {
  std::string name;  // the answer's file
  // GET and DELETE are told apart by name; SendAll() sends any other value as a POST.
  std::string method;
  std::string path;
  httplib::Headers headers;
  // The body and its content type go out only with a POST; the GET and DELETE rows leave both
  // empty.
  std::string body;
  std::string content_type;
};

// The answer as the file keeps it.
std::string Written(const httplib::Response& response) {
  std::string out = "status " + std::to_string(response.status) + "\n";
  // The lines come in the order of this list, not the order the server sent them. An absent header
  // leaves no line, so one that appears or vanishes changes the text and fails the comparison. A
  // header missing from this list can change unnoticed.
  for (const char* name :
       {"Content-Type", "Location", "Retry-After", "WWW-Authenticate", "Cache-Control",
        "Content-Disposition", "Content-Security-Policy", "X-Content-Type-Options",
        "X-Frame-Options", "Referrer-Policy", "Set-Cookie"}) {
    if (response.has_header(name)) {
      out += std::string(name) + ": " + response.get_header_value(name) + "\n";
    }
  }
  // The body joins the text before the replacements run, so they reach the headers too: the form
  // cookie stands in Set-Cookie.
  out += "\n" + response.body;
  static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  // The two time patterns cannot take each other's matches: after the seconds one needs a Z, the
  // other ".000". The order of their replacements therefore does not matter.
  static const std::regex kSheetTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.000");
  // Random by design: the private link's token and the receipt code taken from it, the form cookie
  // and the forms' token.
  static const std::regex kLink("/r/[0-9a-f]{32}");
  // The class leaves out I, L, O and U. The eight characters it demands keep a reference such as
  // ORDER-1, which contains "R-1", from being taken for a receipt code.
  static const std::regex kCode("R-[0-9A-HJKMNP-TV-Z]{8}");
  static const std::regex kCookie("pasteline_form=[0-9a-f]{32}");
  // The pattern includes the field's name and value attributes, so that only the forms' token is
  // replaced and not some other run of 64 hexadecimal digits.
  static const std::regex kFormToken("name=\"token\" value=\"[0-9a-f]{64}\"");
  out = std::regex_replace(out, kTime, "YYYY-MM-DDTHH:MM:SSZ");
  out = std::regex_replace(out, kSheetTime, "YYYY-MM-DDTHH:MM:SS.000");
  out = std::regex_replace(out, kLink, "/r/TOKEN");
  out = std::regex_replace(out, kCode, "R-CODE");
  out = std::regex_replace(out, kCookie, "pasteline_form=COOKIE");
  return std::regex_replace(out, kFormToken, "name=\"token\" value=\"FORM-TOKEN\"");
}

// Only a file that did not open gives the "(no file ...)" text, which then fails the comparison
// and shows the path. An empty file gives an empty string: the failed insertion marks the output
// stream, not the input.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return file ? content.str() : std::string("(no file " + path + ")");
}

// Compares one answer with its file or, when asked to, replaces the file. The name must be unique
// among both tests, as it is the whole file name before ".txt".
void CheckAnswer(const std::string& name, const std::string& answer) {
  const std::string path = std::string(ANSWERS_DIR) + "/" + name + ".txt";
  const char* write = std::getenv("PASTELINE_WRITE_ANSWERS");
  // Only the exact value "1" writes; unset, empty or any other value compares. In a writing run
  // nothing is compared here.
  if (write != nullptr && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << answer;
    return;
  }
  // An EXPECT, so that one changed answer does not hide the others: the requests after it are
  // still sent and compared.
  EXPECT_EQ(answer, FileText(path)) << name;
}

// A JSON refusal says its status again and a reason, ahead of the words; the decoder's answer
// to an unreadable text (its readings) and the health check are not refusals.
void ExpectStatusAndReasonInJsonRefusal(const httplib::Response& response) {
  // The content type is matched by its start, so a charset after it makes no difference. The last
  // condition knows the health check by a quote after "status": its value there is a string, while
  // a refusal has a number.
  if (response.status < 400 ||
      response.get_header_value("Content-Type").rfind("application/json", 0) != 0 ||
      response.body.find("\"readings\"") != std::string::npos ||
      response.body.rfind("{\"status\": \"", 0) == 0) {
    return;
  }
  // For a 404 the body must begin with {"status": 404, "reason": " exactly, spaces included. The
  // rfind from position 0 gives 0 if it does and npos otherwise.
  const std::string start = "{\"status\": " + std::to_string(response.status) + ", \"reason\": \"";
  EXPECT_EQ(response.body.rfind(start, 0), 0u) << response.body;
}

// Sends the requests one after another in table order, which matters because a stored receipt
// shows in later answers. The ASSERT inside leaves only this function: if a request gets no
// answer, the rest of its table is skipped but the calling test goes on.
void SendAll(httplib::Client& client, const std::vector<Exchange>& exchanges) {
  for (const Exchange& exchange : exchanges) {
    // Puts the exchange's name on each failure below, including those of the refusal check, which
    // is not given the name.
    SCOPED_TRACE(exchange.name);
    httplib::Result result =
        exchange.method == "GET" ? client.Get(exchange.path, exchange.headers)
        : exchange.method == "DELETE"
            ? client.Delete(exchange.path, exchange.headers)
            : client.Post(exchange.path, exchange.headers, exchange.body, exchange.content_type);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    CheckAnswer(exchange.name, Written(*result));
    ExpectStatusAndReasonInJsonRefusal(*result);
  }
}

httplib::Headers Vendor() {
  return {httplib::make_basic_authentication_header("vendor", kVendorPassword)};
}

// Both values are percent-encoded, so that signs with a meaning in a form arrive as typed: "=1+2"
// goes out as %3D1%2B2, where a bare plus would be read as a space.
std::string FormBody(const std::string& text, const std::string& reference) {
  return "text=" + httplib::detail::encode_query_param(text) +
         "&reference=" + httplib::detail::encode_query_param(reference);
}

// A receipt of an ambiguous text, written into the store as the server writes one (the hardware
// addresses as bytes), with bytes in its text that are not UTF-8.
void AddAmbiguousReceipt(const std::string& store_path) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(store_path.c_str(), &database), SQLITE_OK);
  // In the first test the website is still running on this store, so a lock it holds is waited out
  // for up to 5 seconds instead of failing at once.
  sqlite3_busy_timeout(database, 5000);
  // One transaction, so that a reader sees the receipt with both its lines or not at all. The id
  // is fixed because the requests for receipt 5 name it. The two lines are two readings of one
  // text with different hardware addresses, and the searches for 0A-0B look for the first.
  const char* sql =
      "BEGIN;"
      "INSERT INTO receipt (id, received_at, reference, client_address, status, text) VALUES "
      " (5, '2026-12-01T10:00:00Z', '', '192.0.2.7', 'ambiguous', X'2378C2A3FE3C623E9C23');"
      "INSERT INTO receipt_line VALUES (5, 1, "
      " '0A-0B|0|2|586|6|10|601|1|2|1||', CAST('0A-0B' AS BLOB));"
      "INSERT INTO receipt_line VALUES (5, 2, "
      " '00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1', "
      " CAST('00-1A-2B-3C-4D-5E' AS BLOB));"
      "COMMIT;";
  char* message = nullptr;
  // An EXPECT, so that the message is still freed and the database closed after a failure. The
  // message stays null on success, and sqlite3_free() accepts that.
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(database);
}

// Three websites run in turn on one store: one without a vendor password, one with everything set,
// one without a licence key. Receipts stay from one to the next and are asked for by number, so
// adding, removing or moving a request that stores one changes later answers.
TEST(WebsiteAnswers, EveryRouteAnswersAsItsFileSays) {
  TemporaryFolder folder;
  const std::string store_path = folder.path() + "/received.sqlite";
  const std::string text = PastedText(kExampleLine);
  const std::string other = PastedText(kOtherLine);
  const httplib::Headers none;
  const httplib::Headers polish = {{"Accept-Language", "pl-PL,pl;q=0.9,en;q=0.8"}};

  {
    // Without the vendor's password, and with a limit of one receipt a minute.
    WebsiteOptions options;
    // The first post, limit_first, uses up the minute's one receipt; the three posts after it meet
    // the limit, through the API and through the form in both languages.
    options.routes.max_receipts_per_minute = 1;
    // Lives only in this block, so it is gone before the next website opens the same store.
    RunningWebsite closed(store_path, options);
    ASSERT_TRUE(closed.ok());
    httplib::Client client = closed.Client();
    SendAll(client, {
                        {"vendor_off", "GET", "/vendor/received", none, "", ""},
                        {"vendor_off_pl", "GET", "/vendor/received/1?lang=pl", none, "", ""},
                        {"vendor_off_json", "GET", "/api/vendor/received", none, "", ""},
                        {"vendor_off_csv", "GET", "/vendor/received.csv", none, "", ""},
                        {"vendor_off_sheet", "GET", "/vendor/received.xml", none, "", ""},
                        {"activate_off", "GET", "/activate", none, "", ""},
                        {"activate_off_pl", "GET", "/activate?lang=pl", none, "", ""},
                        {"activate_key_in_url", "GET",
                         "/activate?key=MDA-00000-00000-00000-00000-00000", none, "", ""},
                        {"activate_key_in_url_pl", "GET",
                         "/activate?lang=pl&key=MDA-00000-00000-00000-00000-00000", none, "", ""},
                        {"limit_first", "POST", "/api/received?reference=ORDER-1", none, text,
                         "text/plain"},
                        {"limit_api", "POST", "/api/received", none, text, "text/plain"},
                        {"limit_form", "POST", "/", none, FormBody(text, "B-2"), kForm},
                        {"limit_form_pl", "POST", "/?lang=pl", none, FormBody(text, ""), kForm},
                    });
  }

  WebsiteOptions options;
  options.routes.vendor_password = kVendorPassword;
  // The table below posts several receipts within moments, which the limit of 1 above would not
  // let through.
  options.routes.max_receipts_per_minute = 0;
  auto key = std::make_shared<SigningKey>();
  ASSERT_TRUE(MakeSigningKey(*key));
  options.routes.licence.key = key;
  // The angle brackets make the answer files show how a page writes characters that have a meaning
  // in HTML.
  options.routes.licence.product = "Acme <Drawing> Pro";
  options.routes.licence.tolerance = 2;
  RunningWebsite site(store_path, options);
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  // The pasted text goes in without JSON escaping, so it must hold no quote or backslash.
  std::string json_text = "{\"text\": \"" + text + "\", \"reference\": \"ORDER-1\"}";
  // The cuts at 30, 40 and 50 characters leave texts without their end; decode_changed puts an A
  // in place of the character at index 20 and keeps the length. The literal of
  // form_not_program_text is in two pieces because the letters abc are hexadecimal digits and
  // would otherwise be read as part of the \x9C escape. The last rows ask for vendor routes with
  // no password or a wrong one.
  SendAll(
      client,
      {
          {"paste_page", "GET", "/", none, "", ""},
          {"paste_page_pl", "GET", "/?lang=pl", none, "", ""},
          {"paste_page_accept_pl", "GET", "/", polish, "", ""},
          {"paste_page_accept_pl_lang_en", "GET", "/?lang=en", polish, "", ""},
          {"style", "GET", "/style.css", none, "", ""},
          {"healthz", "GET", "/healthz", none, "", ""},
          {"not_found", "GET", "/no/such/page", none, "", ""},
          {"not_found_pl", "GET", "/no/such/page", polish, "", ""},
          {"not_found_api", "GET", "/api/nothing", none, "", ""},
          {"delete", "DELETE", "/", none, "", ""},
          {"decode_plain", "POST", "/api/decode", none, text, "text/plain"},
          {"decode_json", "POST", "/api/decode", none, json_text, "application/json"},
          {"decode_cut", "POST", "/api/decode", none, text.substr(0, 30), "text/plain"},
          {"decode_empty", "POST", "/api/decode", none, "", "text/plain"},
          {"decode_no_paste_line", "POST", "/api/decode", none, "hello", "text/plain"},
          {"decode_changed", "POST", "/api/decode", none,
           text.substr(0, 20) + "A" + text.substr(21), "text/plain"},
          {"decode_bad_json", "POST", "/api/decode", none, "{\"text\": 5}", "application/json"},
          {"decode_bad_type", "POST", "/api/decode", none, text, "application/xml"},
          {"received_plain", "POST", "/api/received?reference=ORDER-1", none, text, "text/plain"},
          {"received_json", "POST", "/api/received", none,
           "{\"text\": \"" + other + "\", \"reference\": \"ORDER-1\"}", "application/json"},
          {"received_bad_reference", "POST", "/api/received", none,
           "{\"text\": \"" + text + "\", \"reference\": \"A\\u0007B\"}", "application/json"},
          {"received_reference_control", "POST", "/api/received?reference=A%09B", none, text,
           "text/plain"},
          {"received_unreadable", "POST", "/api/received", none, "hello", "text/plain"},
          {"received_cut", "POST", "/api/received", none, text.substr(0, 40), "text/plain"},
          {"form_decoded", "POST", "/", none, FormBody(text, "=1+2"), kForm},
          {"form_decoded_pl", "POST", "/?lang=pl", none, FormBody(other, ""), kForm},
          {"form_cut", "POST", "/", none, FormBody(text.substr(0, 50), "C-3"), kForm},
          {"form_cut_pl", "POST", "/?lang=pl", none, FormBody(text.substr(0, 50), ""), kForm},
          {"form_empty", "POST", "/", none, FormBody("", ""), kForm},
          {"form_not_program_text", "POST", "/", none,
           FormBody("#x\xC2\x9C"
                    "abc#",
                    ""),
           kForm},
          {"form_bad_reference", "POST", "/", none, FormBody(text, std::string(101, 'R')), kForm},
          {"form_reference_control", "POST", "/", none, FormBody(text, "ORDER\t7"), kForm},
          {"form_reference_control_pl", "POST", "/?lang=pl", none, FormBody(text, "ORDER\t7"),
           kForm},
          {"vendor_no_password", "GET", "/vendor/received", none, "", ""},
          {"vendor_no_password_json", "GET", "/api/vendor/received/1", none, "", ""},
          {"vendor_wrong_password",
           "GET",
           "/vendor/received",
           {httplib::make_basic_authentication_header("vendor", "wrong")},
           "",
           ""},
      });
  // Added after the posts and before the vendor's requests, so that the lists, the CSV and the
  // sheet include it.
  AddAmbiguousReceipt(store_path);
  SendAll(
      client,
      {
          {"vendor_list", "GET", "/vendor/received", Vendor(), "", ""},
          {"vendor_list_pl", "GET", "/vendor/received?lang=pl", Vendor(), "", ""},
          {"vendor_list_reference", "GET", "/vendor/received?reference=ORDER-1", Vendor(), "", ""},
          {"vendor_list_hardware", "GET", "/vendor/received?hardware=0A-0B", Vendor(), "", ""},
          {"vendor_list_nothing", "GET", "/vendor/received?reference=%3Cnone%3E&hardware=x%26y",
           Vendor(), "", ""},
          {"vendor_list_page_2", "GET", "/vendor/received?page=2", Vendor(), "", ""},
          {"vendor_receipt_first", "GET", "/vendor/received/1", Vendor(), "", ""},
          {"vendor_receipt_by_reference", "GET", "/vendor/received/2", Vendor(), "", ""},
          {"vendor_receipt_by_reference_pl", "GET", "/vendor/received/2?lang=pl", Vendor(), "", ""},
          {"vendor_receipt_by_hardware", "GET", "/vendor/received/4", Vendor(), "", ""},
          {"vendor_receipt_ambiguous", "GET", "/vendor/received/5", Vendor(), "", ""},
          {"vendor_receipt_missing", "GET", "/vendor/received/999", Vendor(), "", ""},
          {"api_list", "GET", "/api/vendor/received", Vendor(), "", ""},
          {"api_list_reference", "GET", "/api/vendor/received?reference=ORDER-1", Vendor(), "", ""},
          {"api_list_page_2", "GET", "/api/vendor/received?page=2", Vendor(), "", ""},
          {"api_receipt_first", "GET", "/api/vendor/received/1", Vendor(), "", ""},
          {"api_receipt_by_reference", "GET", "/api/vendor/received/2", Vendor(), "", ""},
          {"api_receipt_by_hardware", "GET", "/api/vendor/received/4", Vendor(), "", ""},
          {"api_receipt_ambiguous", "GET", "/api/vendor/received/5", Vendor(), "", ""},
          {"api_receipt_missing", "GET", "/api/vendor/received/999", Vendor(), "", ""},
          {"csv", "GET", "/vendor/received.csv", Vendor(), "", ""},
          {"csv_hardware", "GET", "/vendor/received.csv?hardware=0A-0B", Vendor(), "", ""},
          {"sheet", "GET", "/vendor/received.xml", Vendor(), "", ""},
          {"copy_script", "GET", "/copy.js", none, "", ""},
          {"private_link_unknown", "GET", "/r/0123456789abcdef0123456789abcdef", none, "", ""},
          {"api_licences_none", "GET", "/api/vendor/received/1/licence", Vendor(), "", ""},
      });
  // The private link of a new receipt, from its answer.
  httplib::Result stored = client.Post("/api/received", text, "text/plain");
  // Posted after the lists were taken, so this receipt is in none of them.
  ASSERT_TRUE(stored);
  const std::size_t link = stored->body.find("\"private_link\": \"/r/");
  ASSERT_NE(link, std::string::npos) << stored->body;
  // The match begins at the quote before private_link. The name with its quotes takes 14
  // characters, then come the colon, a space and the opening quote, so the path starts 17 further
  // on. Its length is 3 for "/r/" plus 32 for the token.
  const std::string path = stored->body.substr(link + 17, 35);
  SendAll(client, {
                      {"private_link", "GET", path, none, "", ""},
                      {"private_link_pl", "GET", path + "?lang=pl", none, "", ""},
                  });
  // Unlike the first website, this one is not in a block of its own, so it is stopped by hand
  // before the next opens the store.
  site.Stop();

  // A vendor without a licence key: the receipt page says how to turn issuing on.
  options.routes.licence = {};
  // The options are the same but for the licence: the vendor's password still holds, so Vendor()
  // works here too.
  RunningWebsite without_key(store_path, options);
  ASSERT_TRUE(without_key.ok());
  httplib::Client vendor = without_key.Client();
  // Receipt 1 is the one the first website stored as limit_first.
  SendAll(vendor, {
                      {"vendor_receipt_issuing_off", "GET", "/vendor/received/1", Vendor(), "", ""},
                      {"vendor_receipt_issuing_off_pl", "GET", "/vendor/received/1?lang=pl",
                       Vendor(), "", ""},
                  });
}

// The store as `pasteline received` lists it, in text and JSON.
TEST(WebsiteAnswers, TheStoreListsAsItsFileSays) {
  TemporaryFolder folder;
  const std::string store_path = folder.path() + "/received.sqlite";
  {
    // The block ends the website before the command below reads its store.
    WebsiteOptions options;
    options.routes.max_receipts_per_minute = 0;
    RunningWebsite site(store_path, options);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    // This checks only that an answer came, not its status; a refused receipt would show as a
    // missing one in the listing.
    ASSERT_TRUE(client.Post("/api/received?reference=R-1", PastedText(kExampleLine), "text/plain"));
    ASSERT_TRUE(client.Post("/api/received", PastedText(kOtherLine), "text/plain"));
  }
  AddAmbiguousReceipt(store_path);
  // The empty string lists as text, the other as JSON. The test of *json below picks the file: its
  // first character is the end mark only for the empty string.
  for (const char* json : {"", " --json"}) {
    // The single quotes keep the path one word for the shell; a path that itself held one would
    // break the command.
    const std::string command =
        std::string(PASTELINE_PATH) + " received --store '" + store_path + "'" + json;
    const ToolRun run = RunCommand(command);
    // A response without headers carries the command's result, so that Written() can replace the
    // times, which differ from run to run. A run that ends with 0 is filed as "status 0", an empty
    // line and the output.
    httplib::Response listed;
    listed.status = run.status;
    listed.body = run.output;
    CheckAnswer(*json ? "received_command_json" : "received_command", Written(listed));
  }
}

}  // namespace
}  // namespace machinedata::serve
