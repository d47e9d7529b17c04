// Every change of an entitlement on record: each kind driven the way a vendor, a customer or a
// machine makes it (the vendor's API, the vendor's pages' forms, the command line, an activation,
// a renewal, a move, a seat given back, a seat released), and the rows the store keeps for it read
// back from the store: kind, field, old and new value, seat and address. Then the history is shown
// on the vendor's page (bounded, a link to the older changes), in the JSON (bounded, paged) and in
// the CSV, and `pasteline store copy` carries it. On SQLite, and beside
// tests/support/with_postgres.sh on PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activation_test_support.h"
#include "postgres_test_support.h"
#include "serve_test_support.h"
#include "store/entitlement_store.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const char kVendorPassword[] = "every change on record";
// The address the site records for requests the tests send it over loopback. Changes made by the
// command line carry the words "command line" in the same column instead.
const char kHere[] = "127.0.0.1";
const char kForm[] = "application/x-www-form-urlencoded";

// A row as the test expects it.
struct Row {
  // A change of no particular field leaves field, old_value and new_value empty. Seat 0 marks a
  // change of the entitlement as a whole; the JSON writes it as null and the CSV as an empty
  // column.
  std::string kind;
  std::string field;
  std::string old_value;
  std::string new_value;
  std::int64_t seat;
  std::string address;

  // Lets EXPECT_EQ compare whole vectors of rows, so a missing, extra or misplaced row fails as
  // surely as a wrong value.
  bool operator==(const Row& other) const {
    return kind == other.kind && field == other.field && old_value == other.old_value &&
           new_value == other.new_value && seat == other.seat && address == other.address;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace;
// without it a failed comparison would not print the rows in readable form.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.kind << ", " << row.field << ", '" << row.old_value << "' -> '"
       << row.new_value << "', seat " << row.seat << ", " << row.address << "}";
}

// Each test calls the helpers in one order on one store: DriveEveryChange() starts the site and
// checks the rows step by step, RenewUntilPaged() adds rows until the history needs a second page,
// ExpectShown() reads it through the site, and ExpectCopied() stops the site and compares a copy.
// The later helpers count on the exact number of rows the earlier ones wrote.
class EntitlementHistory : public VendorKeyTest {
 protected:
  EntitlementHistory() : VendorKeyTest(kVendorPassword) {}

  httplib::Client Vendor() const { return VendorClient(site_->port(), kVendorPassword); }

  // ActivationBody() leaves its JSON object open, so a move can be appended before the closing
  // brace added here. The move goes in unquoted, as a JSON number. The key sent is whatever key_
  // holds at the time.
  httplib::Result Activate(const std::string& line, const std::string& move = "") {
    std::string body = ActivationBody(key_, PastedText(line));
    if (!move.empty()) body += ", \"move\": " + move;
    return site_->Client().Post("/api/activate", body + "}", kJson);
  }

  // A form of the vendor's page at path, sent with the page's cookie and token.
  httplib::Result PostForm(const std::string& path,
                           std::vector<std::pair<std::string, std::string>> fields) {
    // The token and the cookie have to come from the same response, so the page is fetched once
    // and both are read from it. The cookie is sent by hand because each Vendor() call makes a new
    // client, which remembers nothing of the last one.
    const httplib::Result page = Vendor().Get(path);
    EXPECT_TRUE(page);
    const std::string cookie = FormCookieOf(page);
    fields.emplace_back("token", FormTokenOf(page));
    return Vendor().Post(path, {{"Cookie", "pasteline_form=" + cookie}}, FormBody(fields), kForm);
  }

  ToolRun Command(const std::string& arguments) {
    // Works on the same store as the running site. Standard error is merged into the output so
    // that a failed step can print the command's own message.
    return RunCommand(std::string(PASTELINE_PATH) + " entitlement " + arguments + " --store " +
                      Quoted(location_) + " 2>&1");
  }

  // The entitlement's history as the store keeps it, oldest first.
  std::vector<store::EntitlementEvent> Stored(const std::string& location, std::int64_t id) {
    // Opens the store by its location instead of asking the site, so it also works on a copy and
    // after the site has stopped. If the store cannot be opened, the failure is noted and the list
    // is empty.
    std::string error;
    std::unique_ptr<store::ReceiptStore> opened = store::ReceiptStore::Open(location, error);
    EXPECT_NE(opened, nullptr) << error;
    if (!opened) return {};
    // History() gives the newest change first, hence the reversed iterators below. The limit of
    // 1000 is far above the 28 rows the test writes, so one call reads them all.
    store::EntitlementHistoryPage page =
        store::EntitlementStore(*opened).History(id, 0, 1000, error);
    EXPECT_EQ(error, "");
    return {page.events.rbegin(), page.events.rend()};
  }

  // Each step's change made, then the rows it added to the entitlement's history.
  void DriveEveryChange(const std::string& location) {
    // Kept for Command(), which has to name the store the site serves.
    location_ = location;
    options_.routes.max_receipts_per_minute = 0;
    site_ = std::make_unique<RunningWebsite>(location, options_);
    ASSERT_TRUE(site_->ok());
    const std::string path = "/vendor/entitlements/1";
    // The steps run in this order on one store and build on each other: a renewal needs the seat
    // taken before it, and an old value is what an earlier step left. The ids 1, 2 and 3 follow
    // from a store that starts empty. A step added, dropped or moved shifts the change ids that
    // ExpectShown() looks for.
    const struct {
      const char* step;
      std::int64_t entitlement;
      std::function<void()> change;
      std::vector<Row> rows;
    } kSteps[] = {
        {"made by the API",
         1,
         [&] {
           const httplib::Result made =
               Vendor().Post("/api/vendor/entitlements",
                             "{\"product\": \"Acme\", \"seats\": 1, \"moves\": 1}", kJson);
           ASSERT_EQ(made->status, 201) << made->body;
           // The key is read from the answer to the creation and kept for the activations that
           // follow.
           key_ = FirstMatch(made->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
         },
         {{"made", "", "", "", 0, kHere}}},
        {"changed by the API",
         1,
         [&] {
           // The moves are sent with the value they already have, so they leave no row; only the
           // seats and the customer's name do.
           ASSERT_EQ(Vendor()
                         .Patch("/api/vendor/entitlements/1",
                                "{\"seats\": 2, \"moves\": 1, \"customer_name\": \"Ada\"}", kJson)
                         ->status,
                     200);
         },
         {{"changed", "seats", "1", "2", 0, kHere},
          {"changed", "customer_name", "", "Ada", 0, kHere}}},
        {"a seat taken",
         1,
         [&] { ASSERT_EQ(Activate(MachineLine(1))->status, 201); },
         {{"seat_taken", "", "", "", 1, kHere}}},
        {"its licence renewed",
         1,
         [&] { ASSERT_EQ(Activate(MachineLine(1))->status, 200); },
         {{"renewed", "", "", "", 1, kHere}}},
        {"another seat taken",
         1,
         [&] { ASSERT_EQ(Activate(MachineLine(2))->status, 201); },
         {{"seat_taken", "", "", "", 2, kHere}}},
        {"refused: seats below those in use",
         1,
         [&] {
           // Machines 1 and 2 hold both seats, so one seat is too few and the whole request is
           // refused, its moves included. The later command line step confirms this: it still
           // finds 1 as the old number of moves, not 5.
           ASSERT_EQ(Vendor()
                         .Patch("/api/vendor/entitlements/1", "{\"seats\": 1, \"moves\": 5}", kJson)
                         ->status,
                     422);
         },
         {}},
        {"moved by the customer",
         1,
         [&] { ASSERT_EQ(Activate(MachineLine(3), "2")->status, 201); },
         {{"moved", "", "", "", 2, kHere}, {"seat_taken", "", "", "", 2, kHere}}},
        {"given back by the machine",
         1,
         [&] {
           // Machine 3 got seat 2 by the move just before, so seat 2 is the one given back, and
           // machine 1 keeps seat 1.
           ASSERT_EQ(site_->Client()
                         .Post("/api/deactivate",
                               ActivationBody(key_, PastedText(MachineLine(3))) + "}", kJson)
                         ->status,
                     200);
         },
         {{"given_back", "", "", "", 2, kHere}}},
        {"changed by the page's form",
         1,
         [&] {
           // The form sends all of these fields, changed or not. The seats, moves, name and state
           // match what is stored, so only the last day and the e-mail address are recorded.
           ASSERT_EQ(PostForm(path, {{"action", "change"},
                                     {"seats", "2"},
                                     {"moves", "1"},
                                     {"expires", "2099-12-31"},
                                     {"customer_name", "Ada"},
                                     {"customer_email", "ada@example.com"},
                                     {"state", "active"}})
                         ->status,
                     303);
         },
         {{"changed", "expires", "", "2099-12-31", 0, kHere},
          {"changed", "customer_email", "", "ada@example.com", 0, kHere}}},
        {"suspended on the page",
         1,
         [&] {
           ASSERT_EQ(PostForm(path, {{"action", "suspend"}, {"confirm", "yes"}})->status, 303);
         },
         {{"suspended", "", "", "", 0, kHere}}},
        {"resumed on the page",
         1,
         [&] {
           ASSERT_EQ(PostForm(path, {{"action", "resume"}})->status, 303);
         },
         {{"resumed", "", "", "", 0, kHere}}},
        {"key replaced on the page",
         1,
         [&] {
           // From here on key_ holds a replaced key. The remaining steps use only the vendor's
           // pages and the command line, and RenewUntilPaged() fetches a new key before it
           // activates again.
           ASSERT_EQ(PostForm(path, {{"action", "new_key"}, {"confirm", "yes"}})->status, 303);
         },
         {{"key_replaced", "", "", "", 0, kHere}}},
        {"released by the vendor",
         1,
         [&] {
           // The release form names an activation by its id, which is read from the page. Seat 2
           // was given back earlier, so the activation still held is the one on seat 1.
           const std::string held =
               FirstMatch(Vendor().Get(path)->body, "name=\"activation\" value=\"([0-9]+)\"");
           ASSERT_EQ(
               PostForm(path, {{"action", "release"}, {"activation", held}, {"confirm", "yes"}})
                   ->status,
               303);
         },
         {{"released", "", "", "", 1, kHere}}},
        {"changed on the command line",
         1,
         [&] {
           const ToolRun changed = Command("update 1 --moves 3 --features 0,4");
           ASSERT_EQ(changed.status, 0) << changed.output;
         },
         {{"changed", "moves", "1", "3", 0, "command line"},
          {"changed", "features", "", "0,4", 0, "command line"}}},
        {"made by the page's form, with required groups",
         2,
         [&] {
           ASSERT_EQ(PostForm("/vendor/entitlements/new",
                              {{"product", "Acme"}, {"seats", "1"}, {"required_groups", "windows"}})
                         ->status,
                     303);
         },
         {{"made", "required_groups", "", "windows", 0, kHere}}},
        {"made on the command line, with required groups",
         3,
         [&] {
           // The groups are given as drive_c,processor and recorded as processor,drive_c: the
           // history holds them in a fixed order, not as typed.
           const ToolRun made =
               Command("create --product Acme --required-groups drive_c,processor");
           ASSERT_EQ(made.status, 0) << made.output;
         },
         {{"made", "required_groups", "", "processor,drive_c", 0, "command line"}}},
    };
    // How many rows of each entitlement earlier steps have accounted for, indexed by its id; index
    // 0 is unused. A step on a fourth entitlement would need a larger array.
    std::size_t seen[4] = {};
    for (const auto& step : kSteps) {
      SCOPED_TRACE(step.step);
      step.change();
      // An ASSERT inside a step's function returns from that function only, so the loop has to
      // stop here itself; later steps would otherwise run on a state they do not expect.
      if (HasFatalFailure()) return;
      const std::vector<store::EntitlementEvent> events = Stored(location, step.entitlement);
      std::vector<Row> added;
      // Stored() lists the oldest first, so the rows this step added are those from the last count
      // on. A refused step adds none and compares equal to an empty list.
      for (std::size_t i = seen[step.entitlement]; i < events.size(); ++i) {
        const store::EntitlementEvent& event = events[i];
        added.push_back({event.kind, event.field, event.old_value, event.new_value,
                         event.seat_number, event.client_address});
        EXPECT_EQ(event.entitlement_id, step.entitlement);
        // The time differs from run to run, so only its length is checked.
        EXPECT_EQ(event.at.size(), 20u) << event.at;
      }
      seen[step.entitlement] = events.size();
      EXPECT_EQ(added, step.rows);
    }
  }

  // A new key, a seat and its renewals until entitlement 1 has more changes than a page of its
  // history shows: 26 in all, numbered 1 to 17 and 20 to 28 (18 and 19 made entitlements 2 and 3).
  void RenewUntilPaged() {
    // The key was replaced on the page, where the test did not read the new one; the API returns
    // it in its answer. This adds change 20, machine 4's seat is 21, and the seven renewals are 22
    // to 28.
    const httplib::Result replaced =
        Vendor().Patch("/api/vendor/entitlements/1", "{\"new_key\": true}", kJson);
    ASSERT_TRUE(replaced);
    key_ = FirstMatch(replaced->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
    ASSERT_EQ(Activate(MachineLine(4))->status, 201);
    for (int renewal = 0; renewal < 7; ++renewal) ASSERT_EQ(Activate(MachineLine(4))->status, 200);
  }

  // The page and the JSON show the newest 20, newest first, and link the older ones; the CSV
  // holds all.
  void ExpectShown() {
    // 17 rows from the steps on entitlement 1 and 9 from RenewUntilPaged(). Change this number
    // together with either of them.
    const std::size_t total = 26;
    const httplib::Result json = Vendor().Get("/api/vendor/entitlements/1");
    ASSERT_TRUE(json);
    const std::string history = json->body.substr(json->body.find("\"history\": "));
    EXPECT_EQ(Occurrences(history, "\"kind\": "), 20u) << history;
    EXPECT_TRUE(Contains(history, "\"history\": [{\"id\": 28, ")) << history;
    const std::string older = FirstMatch(history, "\"history_older\": \"([^\"]+)\"");
    // The newest 20 are changes 28 to 20, which is nine, and 17 to 7, which is eleven. The link
    // names the oldest one shown, 7, and the next page starts below it, with the six changes 6 to
    // 1.
    ASSERT_EQ(older, "/api/vendor/entitlements/1?history_before=7") << history;
    const httplib::Result rest = Vendor().Get(older);
    ASSERT_TRUE(rest);
    const std::string oldest = rest->body.substr(rest->body.find("\"history\": "));
    EXPECT_EQ(Occurrences(oldest, "\"kind\": "), total - 20) << oldest;
    EXPECT_TRUE(Contains(oldest, "{\"id\": 2, \"at\": ")) << oldest;
    EXPECT_TRUE(Contains(oldest,
                         "\"kind\": \"changed\", \"field\": \"seats\", \"old\": \"1\", \"new\": "
                         "\"2\", \"seat\": null, \"address\": \"127.0.0.1\"}"))
        << oldest;
    EXPECT_TRUE(Contains(oldest, "\"history_older\": null")) << oldest;
    // The page in Polish shows that the kinds and the command line's address are translated, and
    // that the link to older changes keeps the language. Its ampersand is escaped, as it stands in
    // an HTML attribute.
    const httplib::Result page = Vendor().Get("/vendor/entitlements/1?lang=pl");
    ASSERT_TRUE(page);
    EXPECT_EQ(Occurrences(page->body, "<tr class=\"change\">"), 20u) << page->body;
    EXPECT_TRUE(Contains(page->body, "wiersz poleceń")) << page->body;
    EXPECT_TRUE(Contains(page->body, "licencja odnowiona")) << page->body;
    EXPECT_TRUE(
        Contains(page->body, "href=\"/vendor/entitlements/1?lang=pl&amp;history_before=7\""))
        << page->body;
    const httplib::Result first = Vendor().Get("/vendor/entitlements/1?history_before=7");
    ASSERT_TRUE(first);
    EXPECT_EQ(Occurrences(first->body, "<tr class=\"change\">"), total - 20) << first->body;
    // The change of the name is number 3, so it is on this older page. Its empty old value is
    // shown as a dash.
    EXPECT_TRUE(
        Contains(first->body, "<span class=\"field\">Customer&#39;s name</span> — → Ada</td>"))
        << first->body;
    const httplib::Result csv = Vendor().Get("/vendor/entitlements/1/history.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    // The CSV is not paged: 26 changes and the header line make 27 line ends. The first row after
    // the header is change 28, the newest.
    EXPECT_EQ(Occurrences(csv->body, "\r\n"), total + 1) << csv->body;
    EXPECT_TRUE(Contains(csv->body,
                         "entitlement,change,at,kind,field,old_value,new_value,seat,"
                         "client_address\r\n1,28,\""))
        << csv->body;
    // The features hold a comma, so the quotes keep them in one column. The empty column after
    // them is the seat, which this change does not have.
    EXPECT_TRUE(Contains(csv->body, "\"changed\",\"features\",\"\",\"0,4\",,\"command line\"\r\n"))
        << csv->body;
    EXPECT_TRUE(Contains(csv->body, "\"moved\",\"\",\"\",\"\",2,\"127.0.0.1\"\r\n")) << csv->body;
    EXPECT_EQ(Vendor().Get("/vendor/entitlements/9/history.csv")->status, 404);
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Each search starts after the last match, so overlapping matches are not counted. The part
    // must not be empty, or the search would never advance.
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
      ++count;
    }
    return count;
  }

  // A copy holds the same history, row for row.
  void ExpectCopied(const std::string& from, const std::string& to) {
    // Stopping the site first keeps the source still while it is copied and compared. Vendor() and
    // Activate() need a running site, so this helper has to come last.
    site_.reset();
    const ToolRun copied = RunCommand(std::string(PASTELINE_PATH) + " store copy --from " +
                                      Quoted(from) + " --to " + Quoted(to) + " 2>&1");
    ASSERT_EQ(copied.status, 0) << copied.output;
    for (std::int64_t id : {1, 2, 3}) {
      const std::vector<store::EntitlementEvent> source = Stored(from, id);
      const std::vector<store::EntitlementEvent> copy = Stored(to, id);
      // The sizes must agree before the loop indexes both lists. The check for an empty copy keeps
      // two failed reads from passing as equal histories.
      ASSERT_EQ(copy.size(), source.size());
      ASSERT_FALSE(copy.empty());
      for (std::size_t i = 0; i < copy.size(); ++i) {
        // The ids have to survive the copy because history_before pages by them.
        EXPECT_EQ(copy[i].id, source[i].id);
        EXPECT_EQ(copy[i].at, source[i].at);
        EXPECT_EQ(Row({copy[i].kind, copy[i].field, copy[i].old_value, copy[i].new_value,
                       copy[i].seat_number, copy[i].client_address}),
                  Row({source[i].kind, source[i].field, source[i].old_value, source[i].new_value,
                       source[i].seat_number, source[i].client_address}));
      }
    }
  }

  std::unique_ptr<RunningWebsite> site_;
  std::string location_;
  std::string key_;
};

TEST_F(EntitlementHistory, EveryChangeIsRecordedShownAndCopied) {
  DriveEveryChange(store_path_);
  // As with the steps, an ASSERT in a helper ends only the helper, so the test checks before it
  // goes on.
  if (HasFatalFailure()) return;
  RenewUntilPaged();
  if (HasFatalFailure()) return;
  ExpectShown();
  ExpectCopied(store_path_, folder_.path() + "/copy.sqlite");
}

using PostgresEntitlementHistory = EntitlementHistory;

TEST_F(PostgresEntitlementHistory, EveryChangeIsRecordedShownAndCopied) {
  // Without PostgreSQL the test fails; it is not skipped.
  ASSERT_TRUE(HasTestPostgres()) << "run beside tests/support/with_postgres.sh";
  TestDatabase database;
  DriveEveryChange(database.address());
  if (HasFatalFailure()) return;
  RenewUntilPaged();
  if (HasFatalFailure()) return;
  ExpectShown();
  // The copy goes from PostgreSQL to a SQLite file, so the rows and their ids must also survive a
  // change of store kind.
  ExpectCopied(database.address(), folder_.path() + "/copy.sqlite");
}

}  // namespace
}  // namespace machinedata::serve
