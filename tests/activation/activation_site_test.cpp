// Activation on the website: every answer of /activate and /api/activate (a free seat, the same
// machine, the same machine with a group changed, all seats used, a move, no move left, suspended,
// replaced and unknown keys, an expired entitlement, a bad text, a key in the URL, wrong keys
// throttled), the vendor's entitlement API (its password, each field's checks, changes), and the
// race of many machines on the last seat. Licences are checked with the command line.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "activation_test_support.h"
#include "serve_test_support.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// Given to the website under test by the fixture's constructor, so that Vendor() gets through. The
// 401 cases use a client with no password, or one with another, against the same website.
const std::string kVendorPassword = "correct horse battery staple";
// What a browser sends for a plain form. The /activate page and the vendor's pages take it; the
// vendor's JSON API is expected to answer 415 to it, so requests to the API carry kJson instead.
const char kForm[] = "application/x-www-form-urlencoded";

// The UTC date days from now, YYYY-MM-DD, by the test's own clock.
std::string UtcDate(int days) {
  // Whole days of 86400 seconds are enough because the date is read in UTC, which has no summer
  // time: -1 gives yesterday, 0 today. The cast comes before the multiplication so that the
  // product is made in time_t and not in int.
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  // gmtime_r fills the caller's own struct, where gmtime would hand out one shared by the whole
  // process.
  std::tm parts{};
  gmtime_r(&at, &parts);
  // Ten characters of date and the closing zero fit with room to spare. strftime leaves the
  // buffer's contents undefined when the text does not fit, so a longer format needs a larger
  // buffer.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// The same machine after a Windows upgrade: one group changed.
std::string UpgradedLine(int n) {
  // The bars belong to the pattern so that 601 is matched as a whole field and not inside a longer
  // number. Were the field gone from MachineLine, find would give npos and replace would throw
  // std::out_of_range, so the tests stop instead of comparing two equal machines.
  std::string line = MachineLine(n);
  line.replace(line.find("|601|"), 5, "|1000|");
  return line;
}

// A website for each test, with helpers that speak to it as the customer (Activate), as the vendor
// (Create, Patch) and as a program that checks a licence (Check). The usual path is Create for a
// key and an id, Activate with the key, then the id to read what the vendor sees. The tests count
// on a store that starts empty: some expect a total of 0, others the ids 1 to 4.
class ActivationSiteTest : public IssuingWebsiteTest {
 protected:
  ActivationSiteTest() : IssuingWebsiteTest(kVendorPassword) {}

  // Sets the limits the tests count against. Changing the number of wrong keys means changing the
  // throttle test's loop and the order and number of the wrong-key rows in
  // EveryRefusalOfTheJsonApiSaysItsReason, both written for exactly five.
  void SetWebsiteOptions(WebsiteOptions& options) override {
    options.routes.max_wrong_keys_per_address = 5;
    // The races' machines all come from this one address.
    options.routes.max_receipts_per_minute = 0;
  }

  // A new entitlement from the JSON members; its id and key.
  void Create(const std::string& members, std::string& key, std::string& id) {
    // The members come without their braces, which are added here. Key and id are handed back
    // through parameters because gtest's ASSERT_ macros need a function that returns void; a
    // failed one leaves this function, not the test that called it.
    httplib::Result made = Vendor().Post("/api/vendor/entitlements", "{" + members + "}", kJson);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 201) << made->body;
    // The key has to be picked up from this answer: the tests further down expect later listings
    // not to show it again.
    key = FirstMatch(made->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
    // The caret ties the match to the very start of the answer, so that the number taken is the
    // entitlement's own and not some later "id" in the same JSON.
    id = FirstMatch(made->body, "^\\{\"id\": ([0-9]+)");
    ASSERT_FALSE(key.empty()) << made->body;
    ASSERT_FALSE(id.empty()) << made->body;
  }

  // Sends a machine's line as a customer would paste it and returns the answer as it is, refused
  // or not. The result is empty when no answer came, so a test checks it before reading it. The
  // move is a seat's number as text; an empty one asks for no move.
  httplib::Result Activate(const std::string& key, const std::string& line,
                           const std::string& move = "") {
    // A client for each call, so that the threads of the race on the last seat can all call
    // Activate at once without sharing a connection.
    httplib::Client client = site_->Client();
    // ActivationBody leaves the JSON object open, which is why a further member can be added after
    // it and the closing brace comes only with the post. The seat goes in unquoted, as a number: a
    // move of "1" ends the body with "move": 1}.
    std::string body = ActivationBody(key, PastedText(line));
    if (!move.empty()) body += ", \"move\": " + move;
    return client.Post("/api/activate", body + "}", kJson);
  }

  // Takes members without braces, as Create does, but asserts nothing, since many callers want the
  // refusal itself: 422 for a value out of its range, 404 for an id that is not there.
  httplib::Result Patch(const std::string& id, const std::string& members) {
    return Vendor().Patch("/api/vendor/entitlements/" + id, "{" + members + "}", kJson);
  }

  // Empty both for no answer and for an answer without a licence. Two refusals would therefore
  // compare equal, so a test that compares licences checks the statuses or that a licence is there
  // as well.
  std::string LicenceOf(const httplib::Result& answer) {
    return answer ? FirstMatch(answer->body, "\"licence\": \"(MDL-[0-9A-Z-]+)\"") : std::string();
  }

  // Has the command line judge the licence, a separate program from the website that signed it.
  // The line is the machine to check against, which may differ from the one that asked: that is
  // how the tests show where a licence stops holding.
  ToolRun Check(const std::string& licence, const std::string& line) {
    return CheckWithCommandLine(licence, line);
  }
};

// Follows one activation through each place it can be seen: the API's answer, the command line's
// check, the page behind the private link and the vendor's JSON.
TEST_F(ActivationSiteTest, FreeSeatGivesALicenceForThisMachineFromTheEntitlement) {
  std::string key, id;
  // With a lifetime of 0 the licence ends on the entitlement's last day, so the answer must repeat
  // 2099-12-31. The next test has it the other way round: no last day and a lifetime of 30.
  Create(
      "\"product\": \"Acme Pro\", \"seats\": 2, \"features\": [1, 3], \"tolerance\": 1, "
      "\"expires\": \"2099-12-31\", \"lifetime\": 0, \"moves\": 1, \"reference\": \"order-1\"",
      key, id);
  const httplib::Result answer = Activate(key, MachineLine(1));
  ASSERT_TRUE(answer);
  // 201 stands for a licence on a seat newly taken or moved. The same machine asking again gets
  // 200, so the status alone tells the two apart.
  ASSERT_EQ(answer->status, 201) << answer->body;
  EXPECT_TRUE(Contains(answer->body, "\"product\": \"Acme Pro\"")) << answer->body;
  EXPECT_TRUE(Contains(answer->body, "\"expires\": \"2099-12-31\"")) << answer->body;
  EXPECT_TRUE(Contains(answer->body, "\"features\": [1, 3]")) << answer->body;
  EXPECT_TRUE(Contains(answer->body, "\"same_seat\": false")) << answer->body;
  // The link is a path without a host, so it can go straight to the client's Get below. The
  // pattern asks for exactly 32 lower-case hex digits between the quotes; a longer or shorter
  // token gives an empty match.
  const std::string link = FirstMatch(answer->body, "\"private_link\": \"(/r/[0-9a-f]{32})\"");
  ASSERT_FALSE(link.empty()) << answer->body;
  // The website's word is not enough here: the licence text is given to the command line together
  // with the machine's line, and both its exit status and its "holds" must agree.
  const ToolRun checked = Check(LicenceOf(answer), MachineLine(1));
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_TRUE(Contains(checked.output, "\"holds\": true")) << checked.output;
  // The private link shows the licence with its Copy button, as an issued licence is shown.
  httplib::Result page = site_->Client().Get(link);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page has to repeat the very licence of the JSON answer, not one signed again when the link
  // is opened.
  EXPECT_TRUE(Contains(page->body, LicenceOf(answer)));
  EXPECT_TRUE(Contains(page->body, "id=\"copy-licence\""));
  httplib::Result shown = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 1")) << shown->body;
  EXPECT_TRUE(Contains(shown->body, "\"reference\": \"order-1\"")) << shown->body;
}

// With no last day on the entitlement, the lifetime alone sets the licence's end: 30 days from the
// day of activation.
TEST_F(ActivationSiteTest, LifetimeEndsTheLicenceBeforeTheEntitlement) {
  std::string key, id;
  Create("\"product\": \"Acme\", \"expires\": null, \"lifetime\": 30", key, id);
  const httplib::Result answer = Activate(key, MachineLine(1));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 201) << answer->body;
  // Ten digits and dashes between quotes: an "expires" of null does not match and leaves the text
  // empty, which then fails the comparison below.
  const std::string expires = FirstMatch(answer->body, "\"expires\": \"([0-9-]{10})\"");
  // The expected day comes from the system's date command, in UTC, and so from no date arithmetic
  // of the website's. Its output ends in a line break, which is added to the other side of the
  // comparison.
  const ToolRun today = RunCommand("date -u -d '+30 days' +%F");
  EXPECT_EQ(expires + "\n", today.output);
}

// The single seat makes this strict: were the second or third request taken for another machine,
// there would be no seat for it and the answer would be 409 instead of 200.
TEST_F(ActivationSiteTest, SameMachineGetsItsSeatAgainEvenWithOneGroupChanged) {
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"tolerance\": 1", key, id);
  const httplib::Result first = Activate(key, MachineLine(1));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 201) << first->body;
  const httplib::Result again = Activate(key, MachineLine(1));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_TRUE(Contains(again->body, "\"same_seat\": true")) << again->body;
  // Without a lifetime the machine gets the same licence text again.
  // SameMachineWithALifetimeGetsAFreshLicence below expects the opposite.
  EXPECT_EQ(LicenceOf(again), LicenceOf(first));
  // One changed group is within the tolerance of 1, so the upgraded machine still counts as the
  // holder of the seat.
  const httplib::Result upgraded = Activate(key, UpgradedLine(1));
  ASSERT_TRUE(upgraded);
  EXPECT_EQ(upgraded->status, 200) << upgraded->body;
  EXPECT_TRUE(Contains(upgraded->body, "\"same_seat\": true")) << upgraded->body;
  // Checked against the upgraded line and not the first one: what the website hands out must hold
  // on the machine as it is now.
  const ToolRun checked = Check(LicenceOf(upgraded), UpgradedLine(1));
  EXPECT_TRUE(Contains(checked.output, "\"holds\": true")) << checked.output;
  httplib::Result shown = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(shown);
  // Three answers with a licence, but one seat in use: asking again does not add to the count.
  EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 1")) << shown->body;
}

// The same machine changing one group at a time: every licence the website hands out holds on the
// machine that asked, and the seat stays on the facts it was taken with, a licence signed anew or
// not, so that the second change makes it another machine.
TEST_F(ActivationSiteTest, ASeatStaysWithItsFirstFactsThroughChangesOneAtATime) {
  // The two lifetimes take different paths: with 0 an unchanged machine is given its old licence
  // again, with 10 one is signed anew. The seat must keep its first facts on both.
  for (const char* lifetime : {"0", "10"}) {
    SCOPED_TRACE(std::string("lifetime ") + lifetime);
    std::string key, id;
    Create(std::string("\"product\": \"Acme\", \"seats\": 1, \"tolerance\": 1, \"lifetime\": ") +
               lifetime,
           key, id);
    // Two groups away from the machine that took the seat, but only one away from the upgraded
    // machine that asked in between. With a tolerance of 1 the answer shows which of the two the
    // seat is compared with.
    std::string both_changed = UpgradedLine(1);
    both_changed.replace(both_changed.find("|1001|"), 6, "|7777|");
    ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
    const httplib::Result upgraded = Activate(key, UpgradedLine(1));
    ASSERT_TRUE(upgraded);
    ASSERT_EQ(upgraded->status, 200) << upgraded->body;
    // The upgrade is one group away from the first facts and within the tolerance, so it gets a
    // licence, and that licence must hold on the upgraded machine.
    EXPECT_TRUE(Contains(Check(LicenceOf(upgraded), UpgradedLine(1)).output, "\"holds\": true"));
    const httplib::Result last = Activate(key, both_changed);
    ASSERT_TRUE(last);
    // Two groups differ from the first facts, more than the tolerance of 1, so this is another
    // machine and the one seat is taken. Had the seat followed the upgrade, only one group would
    // differ and the answer would be 200.
    EXPECT_EQ(last->status, 409) << last->body;
    EXPECT_TRUE(LicenceOf(last).empty()) << last->body;
    // The list names both groups, which shows the comparison was made with the first facts;
    // against the upgraded ones it would hold "drive_c" alone.
    EXPECT_TRUE(Contains(last->body, "\"differing_groups\": [\"windows\", \"drive_c\"]"))
        << last->body;
  }
}

// The counterpart of the test without a lifetime: the seat is the same, hence the 200, but the
// licence text is a new one.
TEST_F(ActivationSiteTest, SameMachineWithALifetimeGetsAFreshLicence) {
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"lifetime\": 10", key, id);
  const httplib::Result first = Activate(key, MachineLine(1));
  const httplib::Result again = Activate(key, MachineLine(1));
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_NE(LicenceOf(again), LicenceOf(first));
  // The comparison above would also pass if the second answer held no licence at all, so its being
  // there is checked on its own.
  EXPECT_FALSE(LicenceOf(again).empty());
}

// Walks one seat through its whole allowance: taken by machine 1, refused to machine 2 with the
// list, moved to machine 2 by the one move, then refused to machine 3 with and without a move
// asked for.
TEST_F(ActivationSiteTest, AllSeatsUsedListsThemAndMovesOneWhileMovesAreLeft) {
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"moves\": 1, \"lifetime\": 30", key, id);
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  // No move is named, so the seat is not taken from machine 1; the answer lists what could be
  // moved and how many moves are left.
  const httplib::Result full = Activate(key, MachineLine(2));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 409) << full->body;
  EXPECT_TRUE(Contains(full->body, "\"moves_left\": 1")) << full->body;
  // MachineLine gives two numbered machines different network adapters and C: drives and leaves
  // the other groups alike. The list names those groups, not their values.
  EXPECT_TRUE(Contains(full->body, "\"differing_groups\": [\"network_adapter\", \"drive_c\"]"))
      << full->body;
  EXPECT_FALSE(Contains(full->body, "00-1A-2B-3C")) << "never the facts";
  // The seat to move is taken from the refusal, as a customer's program would do: the 409 carries
  // what the next request needs.
  const std::string seat = FirstMatch(full->body, "\"seat\": ([0-9]+)");
  ASSERT_FALSE(seat.empty());
  const httplib::Result moved = Activate(key, MachineLine(2), seat);
  ASSERT_TRUE(moved);
  // A moved seat answers 201, not 200: machine 2 had no licence before this one.
  EXPECT_EQ(moved->status, 201) << moved->body;
  EXPECT_TRUE(Contains(moved->body, "\"moved\": true")) << moved->body;
  // The one move of the year went to machine 2, so machine 3 is told so in words although it has
  // not asked for a move yet.
  const httplib::Result no_moves = Activate(key, MachineLine(3));
  ASSERT_TRUE(no_moves);
  EXPECT_EQ(no_moves->status, 409) << no_moves->body;
  EXPECT_TRUE(Contains(no_moves->body, "no seat may be moved again")) << no_moves->body;
  // The seats are still listed once no move is left. The request below names one of them all the
  // same, to show that the limit is enforced and not only announced.
  const std::string other = FirstMatch(no_moves->body, "\"seat\": ([0-9]+)");
  const httplib::Result refused = Activate(key, MachineLine(3), other);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409) << refused->body;
  httplib::Result shown = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(shown);
  // The released activation stays in the record with the reason it ended, while the count of seats
  // in use covers only the one that took its place.
  EXPECT_TRUE(Contains(shown->body, "\"released_by\": \"move\"")) << shown->body;
  EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 1")) << shown->body;
}

// One refusal after another on the same website. The order matters at the end: the key is
// suspended, resumed and then replaced, and each step needs the state the one before it left.
TEST_F(ActivationSiteTest, EachRefusalHasItsOwnAnswer) {
  std::string key, id, expired_key, expired_id;
  Create("\"product\": \"Acme\", \"seats\": 3", key, id);
  // Made to last, then ended by the vendor: no entitlement is made already past.
  Create("\"product\": \"Acme\"", expired_key, expired_id);
  ASSERT_EQ(Patch(expired_id, "\"expires\": \"2020-01-01\"")->status, 200);
  // The first row swaps the key's last character for '1' if it is '0' and for '0' otherwise, so
  // that it always differs and is still a character keys are written with. Such a key is answered
  // 422 as mistyped, where a well-formed one that nobody was given gets 404.
  const struct {
    std::string key;
    std::string line;
    int status;
    // A piece of the message expected in the answer's body, enough to tell refusals apart that
    // share a status, as the first and the last row do.
    std::string says;
  } kCases[] = {
      {key.substr(0, key.size() - 1) + (key.back() == '0' ? "1" : "0"), MachineLine(1), 422,
       "mistyped"},
      {"MDA-00000-00000-00000-00000-00000", MachineLine(1), 404, "not known here"},
      {expired_key, MachineLine(1), 403, "have expired"},
      {key, "not a machine text", 422, "\"error\""},
  };
  for (const auto& c : kCases) {
    const httplib::Result answer = Activate(c.key, c.line);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.key << " " << answer->body;
    EXPECT_TRUE(Contains(answer->body, c.says)) << answer->body;
  }
  // The two boxes mixed up: each told as such, over JSON and on the Polish page.
  const struct {
    // Here each text is sent just as it stands in the row. A key found in the text box is reported
    // as such even when the key box holds the same key, and a licence in the key box is known by
    // its start in small letters too.
    std::string key;
    std::string text;
    std::string reason;
  } kMixedUp[] = {
      {"", key, "key_in_text_box"},
      {key, " " + key + "\n", "key_in_text_box"},
      {"mdl-AAAAA-BBBBB-CCCCC", PastedText(MachineLine(1)), "licence_as_key"},
      {"", PastedText(MachineLine(1)), "key_mistyped"},
  };
  for (const auto& c : kMixedUp) {
    // Posted directly, because Activate wraps its line as a pasted machine text, and the point of
    // these rows is a text box that holds something else.
    const httplib::Result answer =
        site_->Client().Post("/api/activate", ActivationBody(c.key, c.text) + "}", kJson);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422) << answer->body;
    EXPECT_TRUE(Contains(answer->body, "\"reason\": \"" + c.reason + "\"")) << answer->body;
  }
  // The same mistake through the form: the language comes from the URL, and the answer is a page
  // that tells the customer which box to use.
  const httplib::Result polish =
      site_->Client().Post("/activate?lang=pl", FormBody({{"key", ""}, {"text", key}}), kForm);
  ASSERT_TRUE(polish);
  EXPECT_TRUE(Contains(polish->body, "To jest Twój klucz aktywacyjny: wpisz go w pole powyżej"))
      << polish->body;
  // The suspension is lifted again before the key is replaced. Left in place, it would give the
  // last activation here 403 instead of 201.
  ASSERT_EQ(Patch(id, "\"suspended\": true")->status, 200);
  EXPECT_EQ(Activate(key, MachineLine(1))->status, 403);
  ASSERT_EQ(Patch(id, "\"suspended\": false")->status, 200);
  // The new key comes back in the answer to the change that asks for it, and is read with the same
  // pattern as the key of a new entitlement.
  const httplib::Result replaced = Patch(id, "\"new_key\": true");
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->status, 200) << replaced->body;
  const std::string new_key = FirstMatch(replaced->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
  ASSERT_FALSE(new_key.empty());
  // 410 and not 404: a replaced key is still known as one that was once good, so its holder can be
  // told to look for the newer one.
  EXPECT_EQ(Activate(key, MachineLine(1))->status, 410);
  // The first request of this entitlement to succeed; each one before it was refused and took no
  // seat.
  EXPECT_EQ(Activate(new_key, MachineLine(1))->status, 201);
  // A key in the URL is never taken.
  httplib::Client client = site_->Client();
  // The key is the current one, so the 400 comes from its place in the URL and not from a wrong
  // key. The page refuses it in the same way on a plain GET.
  EXPECT_EQ(client.Post("/api/activate?key=" + new_key, "{\"text\": \"x\"}", kJson)->status, 400);
  EXPECT_EQ(client.Get("/activate?key=" + new_key)->status, 400);
}

// Five wrong keys, the limit set in SetWebsiteOptions, are each answered as unknown; the sixth
// request is the first to be turned away for their number.
TEST_F(ActivationSiteTest, WrongKeysFromOneAddressAreThrottled) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Activate("MDA-00000-00000-00000-00000-00000", MachineLine(1))->status, 404);
  }
  const httplib::Result throttled = Activate("MDA-00000-00000-00000-00000-00000", MachineLine(1));
  ASSERT_TRUE(throttled);
  EXPECT_EQ(throttled->status, 429);
  // The header tells a program how long to wait, so that it need not read the message.
  EXPECT_TRUE(throttled->has_header("Retry-After"));
}

// The form's way through the cases the JSON API has above: a seat taken, the list when it is full,
// and a move, with the page buttons and the check of the request's origin that only a form needs.
TEST_F(ActivationSiteTest, FormActivatesListsSeatsAndMovesInPolishToo) {
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"moves\": 2", key, id);
  httplib::Client client = site_->Client();
  httplib::Result form = client.Get("/activate");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_TRUE(Contains(form->body, "name=\"key\""));
  httplib::Result done = client.Post(
      "/activate", FormBody({{"key", key}, {"text", PastedText(MachineLine(1))}}), kForm);
  ASSERT_TRUE(done);
  // The page answers 200 for a new seat where the API answers 201.
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_TRUE(Contains(done->body, "id=\"copy-licence\""));
  EXPECT_TRUE(Contains(done->body, "id=\"private-link\""));
  // The page holds a licence and a private link, so neither a browser nor a cache on the way may
  // keep a copy of it.
  EXPECT_EQ(done->get_header_value("Cache-Control"), "no-store");
  // The language is chosen by the browser's header here; elsewhere in these tests it is chosen by
  // lang in the URL.
  httplib::Headers polish = {{"Accept-Language", "pl"}};
  httplib::Result full = client.Post(
      "/activate", polish, FormBody({{"key", key}, {"text", PastedText(MachineLine(2))}}), kForm);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 409);
  EXPECT_TRUE(Contains(full->body, "Przenieś stanowisko na ten komputer")) << full->body;
  EXPECT_TRUE(Contains(full->body, "nie zostaje ona unieważniona")) << full->body;
  // The seat's number is read from the field the page would send, which checks in passing that the
  // list offers the seat under the name the website reads, "move".
  const std::string seat = FirstMatch(full->body, "name=\"move\" value=\"([0-9]+)\"");
  ASSERT_FALSE(seat.empty());
  // A page button pressed with the seat ticked turns the list's page and moves nothing.
  httplib::Result paged = client.Post("/activate",
                                      FormBody({{"key", key},
                                                {"text", PastedText(MachineLine(2))},
                                                {"move", seat},
                                                {"seats_page", "2"}}),
                                      kForm);
  ASSERT_TRUE(paged);
  // With "move" and "seats_page" in one post the page button wins: the seat stays where it is and
  // the list comes back with its 409.
  EXPECT_EQ(paged->status, 409) << paged->body;
  EXPECT_FALSE(Contains(paged->body, "The seat was moved")) << paged->body;
  // The same post without "seats_page" does move the seat. No language header goes with it, so the
  // message is the English one.
  httplib::Result moved = client.Post(
      "/activate", FormBody({{"key", key}, {"text", PastedText(MachineLine(2))}, {"move", seat}}),
      kForm);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200) << moved->body;
  EXPECT_TRUE(Contains(moved->body, "The seat was moved to this machine."));
  // A post another site's page made is refused, as the paste form's is.
  httplib::Headers cross = {{"Origin", "http://elsewhere.example"}};
  httplib::Result refused = client.Post(
      "/activate", cross, FormBody({{"key", key}, {"text", PastedText(MachineLine(3))}}), kForm);
  ASSERT_TRUE(refused);
  // Refused for its Origin, a host other than the website's. The key is good and no move is left
  // to chance: without that check the answer would be about seats, with a 409.
  EXPECT_EQ(refused->status, 403);
}

// The numbers of seats in every view: within the entitlement, 1 to its seats, whatever other
// entitlements hold; the API's "seat", the answered page, the customer's seat list and its move,
// and the vendor's page, JSON and CSV give the same number; a moved seat keeps its number.
TEST_F(ActivationSiteTest, SeatNumbersAreTheEntitlementsOwnInEveryView) {
  // Another entitlement takes three activations first, so that numbers counted over the whole
  // store run ahead. The activations under test are then 4, 5 and 6 while their seats are 1, 2 and
  // 1, and a view that shows the wrong number is found out.
  std::string other_key, other_id, key, id;
  Create("\"product\": \"Acme\", \"seats\": 5", other_key, other_id);
  for (int n = 11; n <= 13; ++n) ASSERT_EQ(Activate(other_key, MachineLine(n))->status, 201);
  Create("\"product\": \"Acme\", \"seats\": 2, \"moves\": 1", key, id);
  const httplib::Result first = Activate(key, MachineLine(1));
  ASSERT_TRUE(first);
  // The comma after the number belongs to the pattern: without it, "seat": 1 would also match a
  // seat 10.
  EXPECT_TRUE(Contains(first->body, "\"seat\": 1, ")) << first->body;
  httplib::Client client = site_->Client();
  const httplib::Result second = client.Post(
      "/activate", FormBody({{"key", key}, {"text", PastedText(MachineLine(2))}}), kForm);
  ASSERT_TRUE(second);
  EXPECT_TRUE(Contains(second->body, "<p id=\"seat\">Seat 2</p>")) << second->body;
  // Every seat held: the list names seats 1 and 2, in the API and on the page.
  const httplib::Result full = Activate(key, MachineLine(3));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 409);
  // The opening bracket shows that seat 1 comes first in the list, and the pattern below that seat
  // 2 follows another seat.
  EXPECT_TRUE(Contains(full->body, "[{\"seat\": 1, ")) << full->body;
  EXPECT_TRUE(Contains(full->body, "}, {\"seat\": 2, ")) << full->body;
  const httplib::Result listed = client.Post(
      "/activate", FormBody({{"key", key}, {"text", PastedText(MachineLine(3))}}), kForm);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(Contains(listed->body, "value=\"1\" id=\"seat-1\"")) << listed->body;
  EXPECT_TRUE(Contains(listed->body, "<label for=\"seat-2\">2</label>")) << listed->body;
  // Machine 3 takes over seat 1. The new activation has a number of its own, 6, but keeps the
  // seat's.
  const httplib::Result moved = Activate(key, MachineLine(3), "1");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 201) << moved->body;
  EXPECT_TRUE(Contains(moved->body, "\"seat\": 1, ")) << moved->body;
  // The vendor's views, oldest activation first: seat 1 released by the move, 2, and 1 again.
  const httplib::Result json = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(json);
  // The activations' seats, before the history's.
  const std::string activations = json->body.substr(0, json->body.find("\"history\": "));
  std::vector<std::string> seats;
  // Takes the text between each "seat": and the next comma. The pattern is 8 characters long:
  // found at 100 with the comma at 109, it gives the one character at 108. Stepping on by one
  // afterwards keeps find from giving the same place again.
  for (std::size_t at = 0; (at = activations.find("\"seat\": ", at)) != std::string::npos; ++at) {
    seats.push_back(activations.substr(at + 8, activations.find(',', at) - at - 8));
  }
  EXPECT_EQ(seats, (std::vector<std::string>{"1", "2", "1"})) << json->body;
  const httplib::Result page = Vendor().Get("/vendor/entitlements/" + id);
  ASSERT_TRUE(page);
  std::vector<std::string> numbers;
  // The start of a row up to its seat number, with the class and label of that cell, so that no
  // other number on the page is counted. The value then runs to the next '<'.
  const std::string cell = "<tr><td class=\"seat-number\" data-label=\"Seat\">";
  for (std::size_t at = 0; (at = page->body.find(cell, at)) != std::string::npos; ++at) {
    const std::size_t from = at + cell.size();
    numbers.push_back(page->body.substr(from, page->body.find('<', from) - from));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "1"})) << page->body;
  const httplib::Result csv = Vendor().Get("/vendor/entitlements.csv");
  ASSERT_TRUE(csv);
  // Each piece covers four columns of the export: suspended 0, the activation's number, the seat's
  // number, and the quote that opens the time of activation. So ",0,6,1," is activation 6 on seat
  // 1, the moved one.
  for (const char* row : {",0,4,1,\"", ",0,5,2,\"", ",0,6,1,\""}) {
    EXPECT_TRUE(Contains(csv->body, row)) << row << "\n" << csv->body;
  }
}

// What a customer is shown of a receipt is its code, never its number, which counts the site's
// receipts: in the answers of /api/received and /api/activate, on the answered pages and behind
// the private link; the vendor's JSON gives the same code beside the number.
TEST_F(ActivationSiteTest, CustomersSeeReceiptCodesNotTheSitesCount) {
  // Five seats are enough for the three activations below, so that no request is refused for want
  // of one.
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 5", key, id);
  httplib::Client client = site_->Client();
  // A number right after "id" or "receipt" is what must not appear. The receipt's code stands in
  // quotes, so it does not match.
  const std::regex number("\"(id|receipt)\": [0-9]");
  std::vector<std::string> codes;
  std::vector<std::string> links;
  // Each turn makes two receipts, one by pasting and one by activating, with different machines.
  // The codes are gathered in that order: paste 1, activation 11, paste 2, activation 12 are
  // receipts 1 to 4.
  for (int n = 1; n <= 2; ++n) {
    const httplib::Result pasted =
        client.Post("/api/received", PastedText(MachineLine(n)), "text/plain");
    const httplib::Result activated = Activate(key, MachineLine(10 + n));
    // Pointers, because an httplib::Result can be moved but not copied, and a braced list copies
    // its elements.
    for (const httplib::Result* answer : {&pasted, &activated}) {
      ASSERT_TRUE(*answer);
      EXPECT_EQ((*answer)->status, 201) << (*answer)->body;
      EXPECT_FALSE(std::regex_search((*answer)->body, number)) << (*answer)->body;
      codes.push_back(FirstMatch((*answer)->body, "\"receipt_code\": \"(R-[0-9A-Z]{8})\""));
      links.push_back(FirstMatch((*answer)->body, "\"private_link\": \"(/r/[0-9a-f]{32})\""));
      EXPECT_FALSE(codes.back().empty()) << (*answer)->body;
    }
  }
  // A set drops repeats, so a size of 4 means that no two receipts share a code.
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 4u);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The page behind the private link must show the code the answer gave, both for a text only
    // received and for an activation.
    const httplib::Result page = client.Get(links[i]);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Contains(page->body, "<strong id=\"receipt\">" + codes[i] + "</strong>"))
        << page->body;
    // Receipts 1 to 4 in the order sent: the vendor's receipt i + 1 has the code.
    const httplib::Result vendor = Vendor().Get("/api/vendor/received/" + std::to_string(i + 1));
    ASSERT_TRUE(vendor);
    EXPECT_TRUE(Contains(vendor->body, "\"receipt_code\": \"" + codes[i] + "\"")) << i;
  }
  const httplib::Result form = client.Post(
      "/activate", FormBody({{"key", key}, {"text", PastedText(MachineLine(20))}}), kForm);
  ASSERT_TRUE(form);
  // Takes whatever the page puts in that element; the check below then needs the whole of it to be
  // a code, so a number shown beside or instead of it fails.
  const std::string shown = FirstMatch(form->body, "<strong id=\"receipt\">([^<]*)</strong>");
  EXPECT_TRUE(std::regex_match(shown, std::regex("R-[0-9A-Z]{8}"))) << form->body;
}

TEST_F(ActivationSiteTest, VendorApiNeedsThePasswordAndChecksEachField) {
  // No password at all, then a wrong one: both are answered 401, for making an entitlement and for
  // listing them.
  httplib::Client anyone = site_->Client();
  EXPECT_EQ(anyone.Post("/api/vendor/entitlements", "{\"product\": \"A\"}", kJson)->status, 401);
  EXPECT_EQ(anyone.Get("/api/vendor/entitlements")->status, 401);
  httplib::Client wrong = VendorClient(site_->port(), "wrong");
  EXPECT_EQ(wrong.Get("/api/vendor/entitlements")->status, 401);
  // Two kinds of refusal: 422 when the body can be read but a value is missing or out of range,
  // 400 when it is no JSON, has an unknown member or a negative number. The limits are tried from
  // outside, and for seats from both sides: 100000 is taken, 100001 refused.
  const struct {
    std::string body;
    int status;
  } kCases[] = {
      {"{\"seats\": 1}", 422},
      {"{\"product\": \"\"}", 422},
      {"{\"product\": \"" + std::string(33, 'a') + "\"}", 422},
      {"{\"product\": \"A\", \"seats\": 0}", 422},
      {"{\"product\": \"A\", \"seats\": 100001}", 422},
      {"{\"product\": \"A\", \"seats\": 100000}", 201},
      {"{\"product\": \"A\", \"features\": [32]}", 422},
      {"{\"product\": \"A\", \"tolerance\": 5}", 422},
      {"{\"product\": \"A\", \"expires\": \"2099-02-30\"}", 422},
      {"{\"product\": \"A\", \"lifetime\": 36501}", 422},
      {"{\"product\": \"A\", \"moves\": 100001}", 422},
      {"{\"product\": \"A\", \"reference\": \"a\\nb\"}", 422},
      {"{\"product\": \"A\", \"colour\": 1}", 400},
      {"{\"product\": \"A\", \"seats\": -1}", 400},
      {"not json", 400},
  };
  for (const auto& c : kCases) {
    const httplib::Result answer = Vendor().Post("/api/vendor/entitlements", c.body, kJson);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.body << " " << answer->body;
  }
  // A form's content type is turned away with 415.
  EXPECT_EQ(Vendor().Post("/api/vendor/entitlements", "product=A", kForm)->status, 415);
  // The table above has made one entitlement already, the one with 100000 seats. It has no such
  // reference, so a filter that did nothing would not give the total of 1 expected below.
  std::string key, id;
  Create("\"product\": \"A\", \"reference\": \"shop-42\"", key, id);
  httplib::Result listed = Vendor().Get("/api/vendor/entitlements?reference=shop-42");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(Contains(listed->body, "\"total\": 1")) << listed->body;
  EXPECT_FALSE(Contains(listed->body, key)) << "the key is shown only once";
  EXPECT_EQ(Patch(id, "\"seats\": 0")->status, 422);
  // The product is fixed once the entitlement is made: the value itself would do, but it is not
  // one a change may give.
  EXPECT_EQ(Patch(id, "\"product\": \"B\"")->status, 422);
  EXPECT_EQ(Patch("999", "\"seats\": 2")->status, 404);
  // Two members in one change, and both are checked, so that neither is dropped for the other.
  const httplib::Result changed = Patch(id, "\"seats\": 7, \"expires\": \"2098-01-01\"");
  ASSERT_TRUE(changed);
  EXPECT_TRUE(Contains(changed->body, "\"seats\": 7")) << changed->body;
  EXPECT_TRUE(Contains(changed->body, "\"expires\": \"2098-01-01\"")) << changed->body;
}

// What cannot be right is refused with the field it is about, on the API and the command line
// alike: seats below those the machines hold, an expiry already past when one is made, a value of
// the wrong kind, a member that is none.
TEST_F(ActivationSiteTest, SeatsBelowThoseInUseAndAPastExpiryAreRefusedNamingTheField) {
  // Three seats of which two are taken, so that 1 is below those in use, 2 just enough and 3 what
  // must still stand after the refusals.
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 3", key, id);
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  ASSERT_EQ(Activate(key, MachineLine(2))->status, 201);
  // PATCH rows go to the entitlement with two seats in use, POST rows try to make a new one. The
  // second row pairs bad seats with a good suspension, to show that a change is taken whole or not
  // at all. 400 is for a wrong kind of value or an unknown member, 422 for a value that breaks a
  // rule.
  const struct {
    std::string method;
    std::string members;
    int status;
    // The member the answer must name, so that a form or a program can mark the place. A missing
    // product is reported under its own name too, although the request never mentioned it.
    std::string field;
  } kCases[] = {
      {"PATCH", "\"seats\": 1", 422, "seats"},
      {"PATCH", "\"seats\": 1, \"suspended\": true", 422, "seats"},
      {"PATCH", "\"tolerance\": 0", 422, "tolerance"},
      {"PATCH", "\"seats\": \"two\"", 400, "seats"},
      {"POST", "\"product\": \"A\", \"expires\": \"" + UtcDate(-1) + "\"", 422, "expires"},
      {"POST", "\"product\": \"A\", \"expires\": \"2001-01-01\"", 422, "expires"},
      {"POST", "\"product\": \"A\", \"seats\": 0", 422, "seats"},
      {"POST", "\"seats\": 2", 422, "product"},
      {"POST", "\"product\": \"A\", \"colour\": 1", 400, "colour"},
      {"POST", "\"product\": \"A\", \"moves\": -1", 400, "moves"},
      {"POST", "\"product\": \"A\", \"customer_email\": \"ann at example\"", 422, "customer_email"},
      {"POST", "\"product\": \"A\", \"customer_email\": \"a@b@example.com\"", 422,
       "customer_email"},
      {"PATCH", "\"customer_name\": \"a\\u0007b\"", 422, "customer_name"},
      {"PATCH", "\"customer_email\": 7", 400, "customer_email"},
  };
  for (const auto& c : kCases) {
    const httplib::Result answer =
        c.method == "PATCH"
            ? Patch(id, c.members)
            : Vendor().Post("/api/vendor/entitlements", "{" + c.members + "}", kJson);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.members << " " << answer->body;
    EXPECT_TRUE(Contains(answer->body, "\"field\": \"" + c.field + "\"")) << answer->body;
  }
  // After all the refused changes the seats are as they were, and the suspension sent along with
  // too few seats has not taken hold.
  const httplib::Result unchanged = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(Contains(unchanged->body, "\"seats\": 3, \"seats_used\": 2")) << unchanged->body;
  EXPECT_TRUE(Contains(unchanged->body, "\"suspended\": false")) << unchanged->body;
  // The limit itself is allowed. From here on the entitlement is full, which the command line's
  // message below repeats as 2 seats in use.
  EXPECT_EQ(Patch(id, "\"seats\": 2")->status, 200) << "as many seats as in use";
  std::string today_key, today_id;
  // A last day of today is accepted where yesterday was refused above: the day given is the last
  // one that still counts. This is the second entitlement in the total at the end.
  Create("\"product\": \"A\", \"expires\": \"" + UtcDate(0) + "\"", today_key, today_id);

  const std::string pasteline = std::string(PASTELINE_PATH) + " entitlement ";
  const std::string store = " --store " + Quoted(store_path_);
  // The command line works on the store the website has open. It names the option where the API
  // names the field, and its exit status for a refused value is 2. The errors are joined to the
  // output so that the test can read them.
  const ToolRun fewer = RunCommand(pasteline + "update " + id + store + " --seats 1 2>&1");
  EXPECT_EQ(fewer.status, 2) << fewer.output;
  EXPECT_TRUE(Contains(fewer.output, "--seats: 2 seats are in use")) << fewer.output;
  const ToolRun past =
      RunCommand(pasteline + "create" + store + " --product A --expires " + UtcDate(-1) + " 2>&1");
  EXPECT_EQ(past.status, 2) << past.output;
  EXPECT_TRUE(Contains(past.output, "--expires: ")) << past.output;
  const ToolRun no_address =
      RunCommand(pasteline + "update " + id + store + " --customer-email nobody 2>&1");
  EXPECT_EQ(no_address.status, 2) << no_address.output;
  EXPECT_TRUE(Contains(no_address.output, "--customer-email: ")) << no_address.output;
  const httplib::Result all = Vendor().Get("/api/vendor/entitlements");
  ASSERT_TRUE(all);
  // Two made and none more: the refused requests, from the API and from the command line alike,
  // left nothing in the store.
  EXPECT_TRUE(Contains(all->body, "\"total\": 2")) << all->body;
}

// The vendor's pages behind the password, their forms behind the page's token: a seat released,
// the entitlement suspended and resumed, its key replaced and shown once.
TEST_F(ActivationSiteTest, VendorPagesReleaseSuspendAndReplaceBehindPasswordAndToken) {
  // One seat held by machine 1, so that machine 2 can be used as a probe between the steps: 409
  // means the seat is held, 403 suspended, 201 newly free, 200 its own again.
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"reference\": \"page-1\"", key, id);
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  EXPECT_EQ(site_->Client().Get("/vendor/entitlements")->status, 401);
  EXPECT_EQ(site_->Client().Get("/vendor/entitlements/" + id)->status, 401);
  httplib::Result listed = Vendor().Get("/vendor/entitlements?reference=page-1");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  // Seats in use against seats, as the list shows them.
  EXPECT_TRUE(Contains(listed->body, "1 / 1")) << listed->body;
  httplib::Result page = Vendor().Get("/vendor/entitlements/" + id);
  ASSERT_TRUE(page);
  // The cookie and the token come from one page and are checked together, so a post needs both.
  // The cookie is then sent by hand: httplib's client does not keep cookies as a browser does.
  const std::string cookie = FormCookieOf(page);
  const std::string token = FormTokenOf(page);
  ASSERT_FALSE(cookie.empty());
  ASSERT_FALSE(token.empty());
  // The release form names the activation it ends by its number in the store, not by the seat's
  // number.
  const std::string activation = FirstMatch(page->body, "name=\"activation\" value=\"([0-9]+)\"");
  ASSERT_FALSE(activation.empty()) << page->body;
  httplib::Client vendor = Vendor();
  const httplib::Headers with_cookie = {{"Cookie", "pasteline_form=" + cookie}};
  const std::string path = "/vendor/entitlements/" + id;
  // Without the page's token, or with another cookie, nothing changes.
  EXPECT_EQ(vendor.Post(path, with_cookie, FormBody({{"action", "suspend"}}), kForm)->status, 403);
  // The token without its cookie, after the cookie without its token above: each half alone is
  // answered 403.
  EXPECT_EQ(vendor.Post(path, FormBody({{"action", "suspend"}, {"token", token}}), kForm)->status,
            403);
  // Still 409 and not 403: the entitlement was not suspended by either post, and its seat is still
  // machine 1's.
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 409);
  // Adds the token to whatever fields a step sends. The list is taken by value, so the caller's
  // own is left as it was.
  const auto post = [&](std::vector<std::pair<std::string, std::string>> fields) {
    fields.emplace_back("token", token);
    return vendor.Post(path, with_cookie, FormBody(fields), kForm);
  };
  // Releasing asks first and changes nothing until it is confirmed; then 303 to the page.
  httplib::Result asked = post({{"action", "release"}, {"activation", activation}});
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200);
  EXPECT_TRUE(Contains(asked->body, "id=\"confirm\"")) << asked->body;
  // The page that asks carries the activation's number on, so that the confirming post can name
  // the same one.
  EXPECT_TRUE(Contains(asked->body, "name=\"activation\" value=\"" + activation + "\""));
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 409);
  // The same post with "confirm" set does release the seat. The 303 sends the browser on to the
  // entitlement's page with a GET, so that a reload does not post again.
  httplib::Result released =
      post({{"action", "release"}, {"activation", activation}, {"confirm", "yes"}});
  ASSERT_TRUE(released);
  EXPECT_EQ(released->status, 303);
  EXPECT_EQ(released->get_header_value("Location"), path + "?lang=en");
  EXPECT_TRUE(Contains(vendor.Get(path)->body, "(vendor)"));
  // The entitlement was made without moves, and still machine 2 gets the seat: a release by the
  // vendor frees it and does not use up a move.
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 201);
  // Without "confirm" the answer only asks. A page of a suspended entitlement would offer the
  // button to resume, so its absence shows that nothing was changed.
  EXPECT_FALSE(Contains(post({{"action", "suspend"}})->body, "id=\"resume\""));
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 200) << "not suspended before the answer";
  EXPECT_EQ(post({{"action", "suspend"}, {"confirm", "yes"}})->status, 303);
  EXPECT_TRUE(Contains(vendor.Get(path)->body, "id=\"resume\""));
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 403);
  // The one action here that goes through at once: the 303 comes without a "confirm".
  EXPECT_EQ(post({{"action", "resume"}})->status, 303) << "resuming asks nothing";
  EXPECT_EQ(post({{"action", "new_key"}})->status, 200);
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 200) << "the key is replaced only once asked";
  // The new key goes to the page in a cookie of that page, which the page takes once.
  httplib::Result replaced = post({{"action", "new_key"}, {"confirm", "yes"}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->status, 303);
  // The cookie must hold the key after "new.", be limited to this entitlement's path, have an age
  // in seconds and be kept from scripts by HttpOnly. The whole name and value are captured, to be
  // sent back as a browser would.
  const std::string key_cookie = FirstMatch(
      replaced->get_header_value("Set-Cookie"),
      "^(pasteline_new_key=new\\.MDA-[0-9A-Z-]+); Path=" + path + "; Max-Age=[0-9]+; HttpOnly");
  ASSERT_FALSE(key_cookie.empty()) << replaced->get_header_value("Set-Cookie");
  // The key must not travel in the address the browser is sent to.
  EXPECT_FALSE(Contains(replaced->get_header_value("Location"), "MDA-"));
  // Plays the browser's part after the redirect: the page gets the cookie and shows the key it
  // carries.
  httplib::Result shown = vendor.Get(path, {{"Cookie", key_cookie}});
  ASSERT_TRUE(shown);
  const std::string new_key = FirstMatch(shown->body, "id=\"key\">(MDA-[0-9A-Z-]+)<");
  ASSERT_FALSE(new_key.empty()) << shown->body;
  EXPECT_EQ(key_cookie, "pasteline_new_key=new." + new_key);
  // An answer may hold several Set-Cookie headers, and reading the header by name alone gives the
  // first. They are joined line by line so that the one looked for is found wherever it stands.
  std::string set_cookies;
  for (std::size_t i = 0; i < shown->get_header_value_count("Set-Cookie"); ++i) {
    set_cookies += shown->get_header_value("Set-Cookie", i) + "\n";
  }
  // An empty value with Max-Age=0 makes the browser drop the cookie, which is how the key comes to
  // be shown once only.
  EXPECT_TRUE(Contains(set_cookies, "pasteline_new_key=; Path=" + path + "; Max-Age=0"))
      << set_cookies;
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 410);
  // 200, not 201: machine 2 keeps its seat through the change of key, for the seat belongs to the
  // entitlement and not to the key it was taken with.
  EXPECT_EQ(Activate(new_key, MachineLine(2))->status, 200);
  // Loaded without the key's cookie, as a browser would after dropping it: the page has no other
  // source for the key.
  httplib::Result again = vendor.Get(path);
  ASSERT_TRUE(again);
  EXPECT_FALSE(Contains(again->body, new_key)) << "the key is shown only once";
  EXPECT_EQ(Activate(new_key, MachineLine(2))->status, 200) << "a reload replaces nothing";
  httplib::Result polish = vendor.Get(path, {{"Accept-Language", "pl"}});
  ASSERT_TRUE(polish);
  EXPECT_TRUE(Contains(polish->body, "Zwolnione stanowisko")) << polish->body;
}

// The vendor makes an entitlement on the pages and changes it; what cannot be right is refused
// with the form shown again, the field marked, the rule in the page's language, nothing stored.
TEST_F(ActivationSiteTest, VendorPagesMakeAndChangeEntitlementsRefusingWhatCannotBeRight) {
  // Three stages on one client: forms refused with nothing stored, a full form stored field by
  // field, then changes to that entitlement, refused first and taken after.
  httplib::Client vendor = Vendor();
  httplib::Result form = vendor.Get("/vendor/entitlements/new");
  ASSERT_TRUE(form);
  ASSERT_EQ(form->status, 200);
  // Kept for every later post of this test, the changes included: a token is good only with the
  // cookie its page was given under.
  const httplib::Headers with_cookie = {{"Cookie", "pasteline_form=" + FormCookieOf(form)}};
  const std::string token = FormTokenOf(form);
  ASSERT_FALSE(token.empty()) << form->body;
  // Posts the form for a new entitlement in the given language, with the token added. Only the
  // fields a case is about need to be listed; the ones left out are not sent.
  const auto make = [&](std::vector<std::pair<std::string, std::string>> fields,
                        const std::string& lang = "en") {
    fields.emplace_back("token", token);
    return vendor.Post("/vendor/entitlements/new?lang=" + lang, with_cookie, FormBody(fields),
                       kForm);
  };
  // A good token without its cookie is refused before the fields are looked at.
  EXPECT_EQ(
      vendor
          .Post("/vendor/entitlements/new", FormBody({{"product", "A"}, {"token", token}}), kForm)
          ->status,
      403);
  // The rows for a past day appear in both languages, and the others are divided between them, so
  // each page language is tried with more than one rule.
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string lang;
    std::string field;
    std::string says;
  } kRefused[] = {
      {{{"product", "Acme"}, {"expires", UtcDate(-1)}}, "en", "expires", "today or later"},
      {{{"product", "Acme"}, {"expires", UtcDate(-1)}}, "pl", "expires", "dzisiejszą lub"},
      {{{"product", ""}, {"seats", "2"}}, "en", "product", "1 to 32 printable"},
      {{{"product", "Acme"}, {"seats", "0"}}, "pl", "seats", "od 1 do 100000"},
      {{{"product", "Acme"}, {"tolerance", "9"}}, "en", "tolerance", "from 0 to 4"},
      {{{"product", "Acme"}, {"reference", "a\nb"}}, "en", "reference", "line breaks"},
  };
  for (const auto& c : kRefused) {
    const httplib::Result answer = make(c.fields, c.lang);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422) << c.field;
    EXPECT_TRUE(Contains(answer->body, c.says)) << answer->body;
    EXPECT_TRUE(Contains(answer->body, "name=\"" + c.field + "\"")) << answer->body;
    // The pattern stays inside one tag, since [^>]* cannot pass its end, and gives the name of the
    // first field marked invalid. That must be the field the case got wrong.
    EXPECT_EQ(FirstMatch(answer->body, "name=\"([a-z]+)\"[^>]*aria-invalid"), c.field);
    // The form comes back with what was typed, so the product is still filled in. The case about
    // an empty product has nothing there to keep.
    EXPECT_TRUE(Contains(answer->body, "value=\"Acme\"") || c.field == "product");
  }
  // None of the refused forms, nor the one without its cookie, has left an entitlement behind.
  EXPECT_TRUE(Contains(vendor.Get("/api/vendor/entitlements")->body, "\"total\": 0"));

  // Every field of the form at once. The name is written in two literals because a hex escape
  // takes in every hex digit that follows: "\x85cka" would read the c as part of the escape.
  httplib::Result made = make({{"product", "Acme"},
                               {"seats", "2"},
                               {"moves", "1"},
                               {"lifetime", "30"},
                               {"tolerance", "0"},
                               {"features", "1,3"},
                               {"expires", "2098-12-31"},
                               {"reference", "desk-1"},
                               {"customer_name",
                                "Anna \xC5\x81\xC4\x85"
                                "cka"},
                               {"customer_email", "anna@example.com"}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 303) << made->body;
  // The address of the new entitlement's page without its query, so that the id can be taken from
  // its end and other languages added below.
  const std::string path =
      made->get_header_value("Location").substr(0, made->get_header_value("Location").find('?'));
  const std::string id = FirstMatch(path, "^/vendor/entitlements/([0-9]+)$");
  ASSERT_FALSE(id.empty()) << path;
  // The value starts with "made." here and with "new." after a key is replaced. That lets the page
  // say that the key is a new entitlement's.
  const std::string key_cookie =
      FirstMatch(made->get_header_value("Set-Cookie"), "^(pasteline_new_key=made\\.[^;]+);");
  // Both cookies in one header, as a browser would send them: the form's, so that the token on
  // this page fits it, and the key's, so that the page shows the key.
  httplib::Result page =
      vendor.Get(path, {{"Cookie", with_cookie.begin()->second + "; " + key_cookie}});
  ASSERT_TRUE(page);
  const std::string key = FirstMatch(page->body, "id=\"key\">(MDA-[0-9A-Z-]+)<");
  ASSERT_FALSE(key.empty()) << page->body;
  EXPECT_TRUE(Contains(page->body, "shown only this once: give it to the customer."));
  const httplib::Result shown = vendor.Get("/api/vendor/entitlements/" + id);
  // Each field as the API gives it back: the features typed as "1,3" have become a list of
  // numbers, and the UTF-8 name has come through the form unharmed.
  for (const char* stored :
       {"\"seats\": 2", "\"features\": [1, 3]", "\"tolerance\": 0", "\"expires\": \"2098-12-31\"",
        "\"lifetime\": 30", "\"moves\": 1", "\"reference\": \"desk-1\"",
        "\"customer_name\": \"Anna \xC5\x81\xC4\x85"
        "cka\"",
        "\"customer_email\": \"anna@example.com\""}) {
    EXPECT_TRUE(Contains(shown->body, stored)) << stored << " " << shown->body;
  }
  // Both seats are taken now, which is what makes a change to one seat wrong further down.
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  ASSERT_EQ(Activate(key, MachineLine(2))->status, 201);

  // Taken from the entitlement's own page, which was loaded with the form's cookie, so the two go
  // together in the posts below.
  const std::string change_token = FormTokenOf(page);
  // Posts the change form to the entitlement's page. That page takes several kinds of post, told
  // apart by "action".
  const auto change = [&](std::vector<std::pair<std::string, std::string>> fields,
                          const std::string& lang = "en") {
    fields.emplace_back("token", change_token);
    fields.emplace_back("action", "change");
    return vendor.Post(path + "?lang=" + lang, with_cookie, FormBody(fields), kForm);
  };
  for (const auto& [lang, says] : {std::pair<std::string, std::string>{"en", "2 seats are in use"},
                                   {"pl", "Zajętych stanowisk jest 2"}}) {
    // The seats are wrong but the empty last day is not: alone it would clear the date. That gives
    // the check after the loop something to find if a refused change were stored in part.
    const httplib::Result fewer =
        change({{"seats", "1"}, {"moves", "1"}, {"expires", ""}, {"state", "active"}}, lang);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->status, 422);
    EXPECT_TRUE(Contains(fewer->body, says)) << fewer->body;
    // The refused number stays in its field, marked invalid and with its limits, so that the
    // vendor can correct it in place.
    EXPECT_TRUE(Contains(fewer->body,
                         "name=\"seats\" type=\"number\" min=\"1\" max=\"100000\" "
                         "value=\"1\" aria-invalid=\"true\""))
        << fewer->body;
  }
  EXPECT_TRUE(
      Contains(vendor.Get("/api/vendor/entitlements/" + id)->body, "\"expires\": \"2098-12-31\""))
      << "a refused change changes nothing";
  // The seats are good here and only the address is wrong; the message must be about the address,
  // in Polish.
  const httplib::Result bad_address = change({{"seats", "5"}, {"customer_email", "anna"}}, "pl");
  ASSERT_TRUE(bad_address);
  EXPECT_EQ(bad_address->status, 422);
  EXPECT_TRUE(Contains(bad_address->body, "E-mail klienta musi")) << bad_address->body;
  // An empty field clears what was stored: the last day becomes null and the e-mail empty, while
  // the name is replaced.
  const httplib::Result changed = change({{"seats", "5"},
                                          {"moves", "3"},
                                          {"expires", ""},
                                          {"customer_name", "Anna Nowak"},
                                          {"customer_email", ""},
                                          {"state", "active"}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 303);
  const httplib::Result after = vendor.Get("/api/vendor/entitlements/" + id);
  for (const char* stored : {"\"seats\": 5", "\"moves\": 3", "\"expires\": null",
                             "\"customer_name\": \"Anna Nowak\", \"customer_email\": \"\""}) {
    EXPECT_TRUE(Contains(after->body, stored)) << stored << " " << after->body;
  }
  // Suspending by the change form asks first too.
  const httplib::Result asked =
      change({{"seats", "5"}, {"moves", "3"}, {"expires", ""}, {"state", "suspended"}});
  // The answer is a page that asks, and it carries the wanted state on in a field so that the
  // confirming post repeats it. Until then the API shows the entitlement as not suspended.
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200);
  EXPECT_TRUE(Contains(asked->body, "name=\"state\" value=\"suspended\"")) << asked->body;
  EXPECT_TRUE(Contains(vendor.Get("/api/vendor/entitlements/" + id)->body, "\"suspended\": false"));
}

// The export a vendor opens in a spreadsheet: a row for each activation, one for an entitlement
// never activated, newest entitlement first, a field that could be a formula shown as text, the
// reference filter, and every entitlement once however many pages the export takes.
TEST_F(ActivationSiteTest, VendorExportsEntitlementsAsCsv) {
  // Two entitlements are enough for the shape of the export: one with two activations, and a newer
  // one never activated whose reference starts with '='.
  std::string key, id, unused_key, formula_id;
  Create(
      "\"product\": \"Acme\", \"seats\": 2, \"features\": [1, 3], \"reference\": \"order-7\", "
      "\"customer_name\": \"Zofia Łęcka\", \"customer_email\": \"zofia@example.com\", "
      "\"required_groups\": [\"drive_c\", \"windows\"]",
      key, id);
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  ASSERT_EQ(Activate(key, MachineLine(2))->status, 201);
  Create("\"product\": \"Acme\", \"reference\": \"=cmd|' /C calc'!A0\"", unused_key, formula_id);
  // A download of the vendor's, its type and its file's name.
  const auto download = [&](const std::string& file, const std::string& type) {
    // Fetches a file and checks what a browser goes by when saving it: the content type, and a
    // name to save under that equals the last part of the address.
    httplib::Result result = Vendor().Get("/vendor/" + file);
    EXPECT_TRUE(result && result->status == 200) << file;
    EXPECT_EQ(result->get_header_value("Content-Type"), type);
    EXPECT_EQ(result->get_header_value("Content-Disposition"),
              "attachment; filename=\"" + file + "\"");
    return result;
  };
  httplib::Result csv = download("entitlements.csv", "text/csv; charset=utf-8");
  ASSERT_TRUE(csv);
  // Cuts the file at each CR LF. What follows the last one is not counted as a line, so an ending
  // without its line break would show as a missing row. The lambda is called on the spot so that
  // the result can be const.
  const std::vector<std::string> rows = [&] {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = csv->body.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      lines.push_back(csv->body.substr(at, end - at));
    }
    return lines;
  }();
  // A header, one row for the entitlement never activated and two for the activations of the
  // other.
  ASSERT_EQ(rows.size(), 4u) << csv->body;
  EXPECT_EQ(rows[0],
            "entitlement,reference,product,seats,seats_used,features,tolerance,expires,"
            "lifetime_days,moves_per_year,created,suspended,activation,seat,activated_at,receipt,"
            "licence_serial,licence_expires,released_at,released_by,may_have_drifted,customer_name,"
            "customer_email,required_groups");
  // The newer entitlement comes first. Its reference has gained an apostrophe in front, which
  // makes a spreadsheet take it as text. Searching backwards from position 0 can match only at the
  // start, so this asks whether the row begins so.
  EXPECT_EQ(
      rows[1].rfind(formula_id + ",\"'=cmd|' /C calc'!A0\",\"Acme\",1,0,\"\",1,\"\",0,0,\"", 0), 0u)
      << rows[1];
  // The last 21 characters: the quote that closes the creation time, suspended 0, nine empty
  // columns from activation to may_have_drifted, and three empty quoted texts. A column added in
  // between changes the count.
  EXPECT_EQ(rows[1].substr(rows[1].size() - 21), "\",0,,,,,,,,,,\"\",\"\",\"\"") << rows[1];
  // Within an entitlement the oldest activation comes first: activation 1 is in rows[2] and
  // activation 2 in rows[3].
  for (int activation : {1, 2}) {
    const std::string& row = rows[1 + activation];
    EXPECT_EQ(row.rfind(id + ",\"order-7\",\"Acme\",2,2,\"1,3\",1,\"\",0,0,\"", 0), 0u) << row;
    // The activation, then its seat's number: here the same.
    const std::string number = std::to_string(activation);
    // Suspended 0, the activation, its seat, and the quote that opens the time of activation.
    EXPECT_NE(row.find("\",0," + number + "," + number + ",\""), std::string::npos) << row;
    // The customer's name and e-mail, then the required groups last, after the columns scripts
    // read by position.
    const std::string last =
        ",\"\",\"\",\"\",0,\"Zofia Łęcka\",\"zofia@example.com\",\"windows,drive_c\"";
    // Read from the end: the required groups, the e-mail, the name, may_have_drifted 0, and empty
    // texts for released_by, released_at and licence_expires. The groups were given as drive_c,
    // windows and come out in the website's own order.
    EXPECT_EQ(row.substr(row.size() - last.size()), last) << row;
  }
  // The same rows as a workbook: a header row and three, each cell typed, the customer's and the
  // required groups last.
  httplib::Result sheet = download("entitlements.xml", "application/vnd.ms-excel");
  ASSERT_TRUE(sheet);
  std::size_t sheet_rows = 0;
  // Counts the opening tags; stepping on by one after each keeps find from giving the same row
  // again.
  for (std::size_t at = 0; (at = sheet->body.find("<Row>", at)) != std::string::npos; ++at) {
    ++sheet_rows;
  }
  EXPECT_EQ(sheet_rows, 4u) << sheet->body;
  EXPECT_TRUE(Contains(sheet->body,
                       "<Cell><Data ss:Type=\"String\">Zofia Łęcka</Data></Cell>"
                       "<Cell><Data ss:Type=\"String\">zofia@example.com</Data></Cell>"
                       "<Cell><Data ss:Type=\"String\">windows,drive_c</Data></Cell></Row>"))
      << sheet->body;
  // The file must run to its last tag and line break, 33 characters in all, since a workbook cut
  // off on the way is not well-formed XML.
  EXPECT_EQ(sheet->body.substr(sheet->body.size() - 33), "</Table></Worksheet></Workbook>\r\n");
  httplib::Result filtered = Vendor().Get("/vendor/entitlements.csv?reference=order-7");
  ASSERT_TRUE(filtered);
  // Three line ends: the header and the two rows of the one entitlement with that reference.
  EXPECT_EQ(std::count(filtered->body.begin(), filtered->body.end(), '\n'), 3) << filtered->body;
  httplib::Result page = Vendor().Get("/vendor/entitlements?reference=order-7");
  ASSERT_TRUE(page);
  // The link on a filtered list carries the filter, so that the file holds what the list shows.
  EXPECT_TRUE(Contains(page->body, "href=\"/vendor/entitlements.csv?reference=order-7\""))
      << page->body;
  httplib::Result anonymous = site_->Client().Get("/vendor/entitlements.csv");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);

  // Past one page of the export: each entitlement's row once.
  for (int i = 0; i < 250; ++i) Create("\"product\": \"Bulk\"", unused_key, formula_id);
  httplib::Result bulk = Vendor().Get("/vendor/entitlements.csv");
  ASSERT_TRUE(bulk);
  std::set<std::string> ids;
  std::size_t lines = 0;
  // Starts after the header's line break and steps from row to row. At the last one find gives the
  // final line break, whose end is the size of the body, and the loop stops.
  for (std::size_t at = bulk->body.find("\r\n") + 2; at < bulk->body.size();
       at = bulk->body.find("\r\n", at) + 2) {
    ++lines;
    // A row's first column, up to the comma, is the entitlement's number. The set shows that none
    // is lost between pages, the count of lines that none comes twice.
    ids.insert(bulk->body.substr(at, bulk->body.find(',', at) - at));
  }
  EXPECT_EQ(lines, 253u);  // 252 entitlements, one of them with two activations
  EXPECT_EQ(ids.size(), 252u);
}

// Required groups are given when an entitlement is made, on the API, the page's form and the
// command line alike, an unknown group refused there naming the field; they never change (the
// API and the command line refuse them, the change form has none); the entitlement's page, its
// JSON and its history's "made" row show them in the page's language; and the licences of its
// seats carry them, from the API and from the activation form.
TEST_F(ActivationSiteTest, RequiredGroupsAreGivenWhenMadeShownAndCarriedByTheLicences) {
  // Names that are not known groups, one of them wrong only in its capitals, are answered 422. A
  // list that is no list, or a name with a comma in it, is answered 400 as bad JSON. Both name the
  // same field.
  const struct {
    std::string members;
    int status;
    std::string reason;
  } kRefused[] = {
      {"\"required_groups\": [\"cpu\"]", 422, "bad_fields"},
      {"\"required_groups\": [\"windows\", \"Drive_C\"]", 422, "bad_fields"},
      {"\"required_groups\": \"windows\"", 400, "bad_json"},
      {"\"required_groups\": [\"windows,drive_c\"]", 400, "bad_json"},
  };
  for (const auto& c : kRefused) {
    const httplib::Result answer = Vendor().Post(
        "/api/vendor/entitlements", "{\"product\": \"Acme\", " + c.members + "}", kJson);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.members << " " << answer->body;
    EXPECT_TRUE(Contains(answer->body, "\"reason\": \"" + c.reason + "\"")) << answer->body;
    EXPECT_TRUE(Contains(answer->body, "\"field\": \"required_groups\"")) << answer->body;
  }
  // One entitlement with required groups, given out of order, and one without, to show how each
  // view says that there are none.
  std::string key, id, plain_key, plain_id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"required_groups\": [\"drive_c\", \"windows\"]",
         key, id);
  Create("\"product\": \"Acme\"", plain_key, plain_id);
  // A good change of seats goes along with the one not allowed. The check below that the seats are
  // still 1 shows that the whole request was dropped.
  const httplib::Result refused = Patch(id, "\"seats\": 2, \"required_groups\": []");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422) << refused->body;
  EXPECT_TRUE(Contains(refused->body, "\"field\": \"required_groups\"")) << refused->body;
  const httplib::Result shown = Vendor().Get("/api/vendor/entitlements/" + id);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(Contains(shown->body,
                       "\"tolerance\": 1, \"required_groups\": [\"windows\", \"drive_c\"], "
                       "\"expires\""))
      << shown->body;
  EXPECT_TRUE(Contains(shown->body, "\"seats\": 1,")) << "a refused change changes nothing";
  // The history of a new entitlement notes the groups with no old value and the new one as a
  // single text.
  EXPECT_TRUE(Contains(shown->body,
                       "\"kind\": \"made\", \"field\": \"required_groups\", \"old\": null, "
                       "\"new\": \"windows,drive_c\""))
      << shown->body;
  EXPECT_TRUE(Contains(Vendor().Get("/api/vendor/entitlements/" + plain_id)->body,
                       "\"required_groups\": [], "));
  // Each text ends with the '<' that closes the value, so that one group more than the two
  // expected would fail the match.
  for (const auto& [language, row, made] :
       {std::tuple<std::string, std::string, std::string>{
            "en", "Groups that must not change</th><td id=\"required-groups\">Windows, drive C:<",
            "made: <span class=\"field\">Groups that must not change</span> Windows, drive C:<"},
        {"pl", "Grupy, które nie mogą się zmienić</th><td id=\"required-groups\">Windows, dysk C:<",
         "utworzone: <span class=\"field\">Grupy, które nie mogą się zmienić</span> Windows, dysk "
         "C:<"}}) {
    const httplib::Result page = Vendor().Get("/vendor/entitlements/" + id + "?lang=" + language);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Contains(page->body, row)) << page->body;
    EXPECT_TRUE(Contains(page->body, made)) << page->body;
    EXPECT_FALSE(Contains(page->body, "name=\"required_groups\"")) << "the change form has none";
  }
  EXPECT_TRUE(Contains(Vendor().Get("/vendor/entitlements/" + plain_id + "?lang=pl")->body,
                       "<td id=\"required-groups\">żadne</td>"));
  // The same entry in the history's own CSV, where the missing old value is an empty text.
  EXPECT_TRUE(
      Contains(Vendor().Get("/vendor/entitlements/" + id + "/history.csv")->body,
               ",\"made\",\"required_groups\",\"\",\"windows,drive_c\",,\"127.0.0.1\"\r\n"));

  // The licence of the API's activation, and of the form's, requires both groups: the same machine
  // with its drive C: changed is within the tolerance, but another machine.
  std::string drive_changed = MachineLine(1);
  // One group changed, which the default tolerance of 1 would let pass. It is a required one, so
  // the licence must not hold all the same.
  drive_changed.replace(drive_changed.find("|1001|"), 6, "|9001|");
  const httplib::Result activated = Activate(key, MachineLine(1));
  ASSERT_TRUE(activated);
  ASSERT_EQ(activated->status, 201) << activated->body;
  std::string form_key, form_id;
  // A second entitlement for the form, as the first has a single seat and the API's activation has
  // taken it.
  Create("\"product\": \"Acme\", \"required_groups\": [\"windows\", \"drive_c\"]", form_key,
         form_id);
  const httplib::Result form = site_->Client().Post(
      "/activate", FormBody({{"key", form_key}, {"text", PastedText(MachineLine(1))}}), kForm);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->status, 200) << form->body;
  // The licence of the JSON answer and the one read from the form's page, put through the same
  // checks.
  for (const std::string& licence :
       {LicenceOf(activated), FirstMatch(form->body, "(MDL-[0-9A-Z-]+)")}) {
    const ToolRun checked = Check(licence, drive_changed);
    // The command line reads the required groups from the licence itself and reports the drive as
    // the one difference.
    EXPECT_TRUE(Contains(checked.output,
                         "\"required_groups\": [\"windows\", \"drive_c\"], "
                         "\"differing_groups\": [\"drive_c\"]"))
        << checked.output;
    EXPECT_TRUE(Contains(checked.output, "\"holds\": false")) << checked.output;
  }
  EXPECT_EQ(Activate(key, drive_changed)->status, 409) << "the one seat is another machine's";
}

// Required groups on the page's form and the command line: an unknown one refused naming the
// field, in the page's language; a good one taken, its names in any order.
TEST_F(ActivationSiteTest, FormAndCommandLineTakeRequiredGroupsAndRefuseUnknownOnes) {
  // The form comes first and the command line after it, both on one store, so the totals below
  // count what either has made.
  httplib::Client vendor = Vendor();
  httplib::Result form = vendor.Get("/vendor/entitlements/new");
  ASSERT_TRUE(form);
  EXPECT_TRUE(Contains(form->body, "name=\"required_groups\"")) << form->body;
  const httplib::Headers with_cookie = {{"Cookie", "pasteline_form=" + FormCookieOf(form)}};
  const std::string token = FormTokenOf(form);
  // Posts the form with only the product and the groups filled in, so that a refusal can be about
  // nothing but the groups.
  const auto make = [&](const std::string& groups, const std::string& lang) {
    return vendor.Post(
        "/vendor/entitlements/new?lang=" + lang, with_cookie,
        FormBody({{"product", "Acme"}, {"required_groups", groups}, {"token", token}}), kForm);
  };
  for (const auto& [lang, says] :
       {std::pair<std::string, std::string>{"en", "The groups that must not change must be names"},
        {"pl", "Grupy, które nie mogą się zmienić, muszą być nazwami"}}) {
    const httplib::Result answer = make("windows, cpu", lang);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
    EXPECT_TRUE(Contains(answer->body, says)) << answer->body;
    // The pattern allows an underscore in the name, which this field has. Without it the name
    // could not match up to its closing quote.
    EXPECT_EQ(FirstMatch(answer->body, "name=\"([a-z_]+)\"[^>]*aria-invalid"), "required_groups");
    // What was typed stays in the field as it was, the good name beside the unknown one.
    EXPECT_TRUE(Contains(answer->body, "value=\"windows, cpu\" aria-invalid=\"true\""))
        << answer->body;
  }
  EXPECT_TRUE(Contains(vendor.Get("/api/vendor/entitlements")->body, "\"total\": 0"));
  // Names with a blank after the comma, and in the order opposite to the one they are stored in:
  // the API gives back processor before drive_c.
  const httplib::Result made = make("drive_c, processor", "en");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 303) << made->body;
  // The entitlement is number 1, the first of the store: the refused forms before it were not
  // stored.
  EXPECT_TRUE(Contains(vendor.Get("/api/vendor/entitlements/1")->body,
                       "\"required_groups\": [\"processor\", \"drive_c\"]"));

  const std::string pasteline = std::string(PASTELINE_PATH) + " entitlement ";
  const std::string store = " --store " + Quoted(store_path_);
  const ToolRun unknown =
      RunCommand(pasteline + "create" + store + " --product Acme --required-groups cpu 2>&1");
  EXPECT_EQ(unknown.status, 2) << unknown.output;
  EXPECT_TRUE(Contains(unknown.output, "--required-groups: the required groups must be names"))
      << unknown.output;
  // The command line knows the option for an update too, but refuses it, as the API refuses the
  // member in a change.
  const ToolRun changed =
      RunCommand(pasteline + "update 1" + store + " --required-groups windows 2>&1");
  EXPECT_EQ(changed.status, 2) << changed.output;
  EXPECT_TRUE(Contains(changed.output, "--required-groups: ")) << changed.output;
  const ToolRun good = RunCommand(pasteline + "create" + store +
                                  " --product Acme --required-groups 'windows, network_adapter'");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_TRUE(Contains(good.output, "\"required_groups\": [\"network_adapter\", \"windows\"]"))
      << good.output;
  // One made by the form and one by the command line; the refused ones are not counted.
  EXPECT_TRUE(Contains(vendor.Get("/api/vendor/entitlements")->body, "\"total\": 2"));
}

// A vendor without a shop: the command line makes the entitlement in the website's store, the
// customer activates with its key, and the command line shows the activation and changes it.
TEST_F(ActivationSiteTest, CommandLineMakesShowsAndChangesEntitlements) {
  // The commands run while the website has the same store open, so each step also shows that one
  // sees what the other has written, with no restart in between.
  const std::string pasteline = std::string(PASTELINE_PATH) + " entitlement ";
  const std::string store = " --store " + Quoted(store_path_);
  const ToolRun made =
      RunCommand(pasteline + "create" + store +
                 " --product Acme --seats 2 --features 0,2 --reference cli-1"
                 " --customer-name 'Zo\xC3\xAB Kowalska' --customer-email zoe@example.com");
  ASSERT_EQ(made.status, 0) << made.output;
  // The command line prints the same JSON as the API, which is why the patterns are those of
  // Create.
  const std::string key = FirstMatch(made.output, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
  const std::string id = FirstMatch(made.output, "^\\{\"id\": ([0-9]+)");
  ASSERT_FALSE(key.empty()) << made.output;
  // A key made by another process is good on the running website at once.
  const httplib::Result answer = Activate(key, MachineLine(7));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 201) << answer->body;
  const ToolRun shown = RunCommand(pasteline + "show " + id + store);
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(Contains(shown.output, "\"seats_used\": 1")) << shown.output;
  EXPECT_TRUE(Contains(shown.output, "\"features\": [0, 2]")) << shown.output;
  EXPECT_TRUE(Contains(shown.output,
                       "\"customer_name\": \"Zo\xC3\xAB Kowalska\", "
                       "\"customer_email\": \"zoe@example.com\""))
      << shown.output;
  const ToolRun renamed =
      RunCommand(pasteline + "update " + id + store + " --customer-email zoe@example.org");
  EXPECT_TRUE(Contains(renamed.output, "\"customer_email\": \"zoe@example.org\""))
      << renamed.output;
  const ToolRun listed = RunCommand(pasteline + "list" + store + " --reference cli-1");
  EXPECT_TRUE(Contains(listed.output, "\"total\": 1")) << listed.output;
  // The suspension, too, is written by the command line, and the request below finds it in force.
  // Machine 8 is new and a second seat is free, so the 403 can come only from the suspension.
  const ToolRun suspended = RunCommand(pasteline + "update " + id + store + " --suspend");
  EXPECT_EQ(suspended.status, 0) << suspended.output;
  EXPECT_EQ(Activate(key, MachineLine(8))->status, 403);
  // The exit status tells two failures apart: 2 for a command or a value that is wrong in itself,
  // 1 for a good command whose entitlement or store is not there.
  EXPECT_EQ(RunCommand(pasteline + "create" + store + " --product Acme --seats 0 2>&1").status, 2);
  EXPECT_EQ(RunCommand(pasteline + "show 999" + store + " 2>&1").status, 1);
  EXPECT_EQ(RunCommand(pasteline + "frobnicate" + store + " 2>&1").status, 2);
  // A mistyped store is an error, never a new empty one.
  const std::string typo = store_path_ + ".typo";
  const ToolRun missing = RunCommand(pasteline + "list --store " + Quoted(typo) + " 2>&1");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_TRUE(Contains(missing.output, "there is no store")) << missing.output;
  // access gives 0 for a file that exists, so anything else means that the failed command left
  // none behind.
  EXPECT_NE(access(typo.c_str(), F_OK), 0) << "no store was made";
  // Help on standard output, with every default.
  const ToolRun help = RunCommand(pasteline + "create --help 2>/dev/null");
  EXPECT_EQ(help.status, 0);
  // The defaults as the help gives them; entitlements made elsewhere in these tests with members
  // left out rely on the same values.
  for (const char* said : {"usage: pasteline entitlement create", "seats 1", "tolerance 1",
                           "lifetime 0", "moves 0", "expires none"}) {
    EXPECT_TRUE(Contains(help.output, said)) << said << "\n" << help.output;
  }
}

// Many machines at once on the last seat: exactly one gets it, every other is told the seats are
// used, and the store holds one activation. Repeated, each time on a new entitlement.
TEST_F(ActivationSiteTest, RaceOnTheLastSeatGivesExactlyOneLicence) {
  // More threads than seats by far, so that many requests reach the count of free seats at about
  // the same time.
  constexpr int kMachines = 16;
  for (int round = 0; round < 5; ++round) {
    std::string key, id;
    Create("\"product\": \"Acme\", \"seats\": 2", key, id);
    // One of the two seats goes first, to a machine numbered from 1000, which none of the racing
    // ones is: round 4 uses 400 to 415. What is left is the last seat.
    ASSERT_EQ(Activate(key, MachineLine(1000 + round))->status, 201);
    // Counted by the threads and compared only after all of them are joined. The counters are
    // atomic because several threads may add at once.
    std::atomic<int> licensed{0};
    std::atomic<int> full{0};
    std::vector<std::thread> machines;
    for (int m = 0; m < kMachines; ++m) {
      machines.emplace_back([&, m] {
        // The machines of a round are all different, so no 200 for a seat already held can come
        // up.
        const httplib::Result answer = Activate(key, MachineLine(round * 100 + m));
        if (answer && answer->status == 201) ++licensed;
        // A request that failed, or got any other status, is counted in neither. The two totals, 1
        // and 15, therefore also show that all 16 were answered as expected.
        if (answer && answer->status == 409) ++full;
      });
    }
    for (std::thread& machine : machines) machine.join();
    EXPECT_EQ(licensed.load(), 1) << round;
    EXPECT_EQ(full.load(), kMachines - 1) << round;
    httplib::Result shown = Vendor().Get("/api/vendor/entitlements/" + id);
    ASSERT_TRUE(shown);
    // The store's own count agrees with the answers: the seat taken before the race and the one
    // won in it.
    EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 2")) << shown->body;
  }
}

// Every refusal of /api/activate and /api/deactivate over HTTP: its status and its JSON "reason",
// the words a program reads, written here as the API's document gives them; wrong keys then
// throttled with Retry-After, and activation off on a website without a key.
TEST_F(ActivationSiteTest, EveryRefusalOfTheJsonApiSaysItsReason) {
  // One key for each state an entitlement or a key can be in. The id is used again and again,
  // since it is needed only by the change that follows its own Create.
  std::string held_key, id, no_moves_key, suspended_key, expired_key, replaced_key;
  Create("\"product\": \"Acme\", \"seats\": 1, \"moves\": 1", held_key, id);
  // Differs from the one above only in its moves, which decides between "seats_used" and
  // "no_moves_left" for the same full entitlement.
  Create("\"product\": \"Acme\", \"seats\": 1, \"moves\": 0", no_moves_key, id);
  ASSERT_EQ(Activate(held_key, MachineLine(1))->status, 201);
  ASSERT_EQ(Activate(no_moves_key, MachineLine(1))->status, 201);
  Create("\"product\": \"Acme\", \"suspended\": true", suspended_key, id);
  // No entitlement is made already past: this one ends when the vendor changes its last day.
  Create("\"product\": \"Acme\"", expired_key, id);
  ASSERT_EQ(Patch(id, "\"expires\": \"2020-01-01\"")->status, 200);
  Create("\"product\": \"Acme\"", replaced_key, id);
  ASSERT_EQ(Patch(id, "\"new_key\": true")->status, 200);
  // Machine 2 holds no seat here; both taken seats are machine 1's. So activating finds them full,
  // and giving back finds no seat of its own.
  const std::string text = PastedText(MachineLine(2));
  // ASCII as UTF-16 without a mark: each character and a zero byte, as JSON may carry them.
  std::string utf16;
  // The zero is added as a character: joined as a literal "\0" it would end the text at once and
  // add nothing.
  for (char c : std::string("#x pasted from a UTF-16 buffer #")) utf16 += std::string(1, c) + '\0';
  // The check character changed: a mistyped key, told apart before the store is asked.
  const std::string mistyped =
      held_key.substr(0, held_key.size() - 1) + (held_key.back() == '0' ? "1" : "0");
  const std::string unknown = "MDA-00000-00000-00000-00000-00000";
  // The rows run in this order on one website, and the order counts. Refusals for suspended,
  // expired or unreadable requests do not add to the wrong keys; the five that do come last: two
  // mistyped, one unknown, two replaced. The right key is then refused on both addresses, which
  // shows that they share one count.
  const struct {
    std::string path;
    std::string body;
    const char* type;
    int status;
    // The word programs go by. It is compared whole, while messages are free to change with the
    // language.
    const char* reason;
  } kCases[] = {
      {"/api/activate", ActivationBody(held_key, text) + "}", kJson, 409, "seats_used"},
      {"/api/activate", ActivationBody(no_moves_key, text) + "}", kJson, 409, "no_moves_left"},
      {"/api/deactivate", ActivationBody(held_key, text) + "}", kJson, 409, "no_seat_here"},
      {"/api/activate", ActivationBody(suspended_key, text) + "}", kJson, 403,
       "entitlement_suspended"},
      {"/api/deactivate", ActivationBody(suspended_key, text) + "}", kJson, 403,
       "entitlement_suspended"},
      {"/api/activate", ActivationBody(expired_key, text) + "}", kJson, 403, "entitlement_expired"},
      {"/api/deactivate", ActivationBody(expired_key, text) + "}", kJson, 403,
       "entitlement_expired"},
      {"/api/activate", ActivationBody(held_key, text + "\r\n" + text) + "}", kJson, 422,
       "pasted_twice"},
      {"/api/deactivate", ActivationBody(held_key, utf16) + "}", kJson, 422, "utf16"},
      {"/api/deactivate", ActivationBody(held_key, text.substr(0, 30)) + "}", kJson, 422,
       "cut_short"},
      {"/api/deactivate", "[1]", kJson, 400, "bad_json"},
      {"/api/deactivate", ActivationBody(held_key, text) + ", \"move\": 1}", kJson, 400,
       "bad_json"},
      {"/api/deactivate", ActivationBody(held_key, text) + "}", "text/plain", 415,
       "unsupported_media_type"},
      {"/api/deactivate?key=" + held_key, ActivationBody(held_key, text) + "}", kJson, 400,
       "key_in_url"},
      // Five wrong keys, the fixture's limit, then even the right key waits.
      {"/api/activate", ActivationBody(mistyped, text) + "}", kJson, 422, "key_mistyped"},
      {"/api/deactivate", ActivationBody(unknown, text) + "}", kJson, 404, "key_unknown"},
      {"/api/activate", ActivationBody(replaced_key, text) + "}", kJson, 410, "key_replaced"},
      {"/api/deactivate", ActivationBody(replaced_key, text) + "}", kJson, 410, "key_replaced"},
      {"/api/deactivate", ActivationBody(mistyped, text) + "}", kJson, 422, "key_mistyped"},
      {"/api/deactivate", ActivationBody(held_key, text) + "}", kJson, 429, "key_throttled"},
      {"/api/activate", ActivationBody(held_key, text) + "}", kJson, 429, "key_throttled"},
  };
  httplib::Client client = site_->Client();
  for (const auto& c : kCases) {
    const httplib::Result answer = client.Post(c.path, c.body, c.type);
    ASSERT_TRUE(answer) << c.path << " " << c.reason;
    EXPECT_EQ(answer->status, c.status) << c.path << " " << answer->body;
    EXPECT_EQ(FirstMatch(answer->body, "\"reason\": \"([a-z0-9_]+)\""), c.reason)
        << c.path << " " << answer->body;
    // The header must be there with 429 and must be missing with every other status.
    EXPECT_EQ(answer->has_header("Retry-After"), c.status == 429) << c.path << " " << c.reason;
  }
  // The first website lets go of the store before a second is started on it.
  site_->Stop();
  WebsiteOptions without_key = options_;
  // The same options but for the signing key. Without one the website cannot sign a licence, and
  // says so on both addresses with 503.
  without_key.routes.licence.key = nullptr;
  RunningWebsite off(store_path_, without_key);
  ASSERT_TRUE(off.ok());
  httplib::Client off_client = off.Client();
  // The key used was throttled on the first website; here it is answered with "activation_off"
  // instead.
  for (const char* path : {"/api/activate", "/api/deactivate"}) {
    const httplib::Result answer =
        off_client.Post(path, ActivationBody(held_key, text) + "}", kJson);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 503) << path;
    EXPECT_EQ(FirstMatch(answer->body, "\"reason\": \"([a-z0-9_]+)\""), "activation_off") << path;
  }
}

// A seat the machine gave back: free at once for another machine, and shown to the vendor as given
// back by the machine on the entitlement's page in English and Polish, in its JSON and its CSV.
TEST_F(ActivationSiteTest, ASeatGivenBackIsFreeAtOnceAndShownToTheVendor) {
  // No moves at all, so that machine 2 can get the seat only because it was given back, and giving
  // back does not count as a move.
  std::string key, id;
  Create("\"product\": \"Acme\", \"seats\": 1, \"moves\": 0, \"reference\": \"given-1\"", key, id);
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  httplib::Client client = site_->Client();
  const httplib::Result given =
      client.Post("/api/deactivate", ActivationBody(key, PastedText(MachineLine(1))) + "}", kJson);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->status, 200);
  // Compared whole, so that the answer is known to hold these three members and nothing else.
  EXPECT_EQ(given->body, "{\"status\": 200, \"given_back\": true, \"seat\": 1}");
  EXPECT_EQ(given->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(Activate(key, MachineLine(2))->status, 201);
  const std::string path = "/vendor/entitlements/" + id;
  // The '<' at the end of each text shows that the reason stands last in its cell.
  const struct {
    const char* language;
    const char* says;
  } kPages[] = {{"en", " (given back by the machine)<"}, {"pl", " (oddane przez komputer)<"}};
  for (const auto& page : kPages) {
    const httplib::Result shown = Vendor().Get(path, {{"Accept-Language", page.language}});
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Contains(shown->body, page.says)) << shown->body;
  }
  // The API's address is the page's with "/api" in front.
  const httplib::Result json = Vendor().Get("/api" + path);
  ASSERT_TRUE(json);
  EXPECT_TRUE(Contains(json->body, "\"released_by\": \"machine\"")) << json->body;
  // Machine 2's seat; machine 1's activation is still listed, but no longer counted.
  EXPECT_TRUE(Contains(json->body, "\"seats_used\": 1")) << json->body;
  const httplib::Result csv = Vendor().Get("/vendor/entitlements.csv?reference=given-1");
  ASSERT_TRUE(csv);
  // The end of machine 1's row: released_by, may_have_drifted 0, and three empty texts for the
  // name, the e-mail and the required groups.
  EXPECT_TRUE(Contains(csv->body, "\",\"machine\",0,\"\",\"\",\"\"\r\n")) << csv->body;
  // The seat's number, not its activation's: machine 2 holds seat 1 again.
  const httplib::Result again =
      client.Post("/api/deactivate", ActivationBody(key, PastedText(MachineLine(2))) + "}", kJson);
  ASSERT_TRUE(again);
  // Machine 2's activation is the second of this entitlement, yet the answer says seat 1.
  EXPECT_EQ(again->body, "{\"status\": 200, \"given_back\": true, \"seat\": 1}");
}

// The ids an answer names in order: "\"id\": N" in the API's JSON, links on the list page.
std::vector<std::string> IdsIn(const std::string& body, const std::string& before) {
  // Gathers the number after each place where the given text is found, in order, repeats included.
  std::vector<std::string> ids;
  for (std::size_t at = 0; (at = body.find(before, at)) != std::string::npos; ++at) {
    const std::size_t from = at + before.size();
    // The digits from there to the first character that is none. At the end of the body
    // find_first_not_of gives npos, and substr then takes what is left.
    const std::string id = body.substr(from, body.find_first_not_of("0123456789", from) - from);
    // Places with no digit after them are passed over. That lets the CSV be read with "\n" as the
    // text before: its last line break has nothing behind it, and the header has none in front.
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// A part of the reference, name or e-mail in any case, the wildcards typed taken as they are, and
// each state on its own, alike on the page, in the API, the CSV and the command line.
TEST_F(ActivationSiteTest, VendorFindsByAPartAndByStateEverywhere) {
  // Four entitlements, each in a different state by the end: 1 active, 2 full, 3 suspended and 4
  // expired. Their references, names and e-mails are chosen to differ in case, in '%' and in '_'.
  std::string key, id;
  Create(
      "\"product\": \"Acme\", \"reference\": \"ORD-100%\", \"customer_name\": "
      "\"Zo\xC3\xAB Kowalska\", \"customer_email\": \"zoe@example.com\"",
      key, id);
  Create(
      "\"product\": \"Acme\", \"reference\": \"ord-1000\", \"customer_name\": \"Jan Nowak\", "
      "\"customer_email\": \"jan_n@shop.pl\"",
      key, id);
  // Entitlement 2 was made without a number of seats and so has one; this activation fills it.
  ASSERT_EQ(Activate(key, MachineLine(1))->status, 201);
  Create(
      "\"product\": \"Acme\", \"seats\": 2, \"reference\": \"X_Y\", \"customer_email\": "
      "\"ANNA@example.com\"",
      key, id);
  ASSERT_EQ(Patch(id, "\"suspended\": true")->status, 200);
  Create("\"product\": \"Acme\", \"seats\": 2, \"reference\": \"old\"", key, id);
  ASSERT_EQ(Patch(id, "\"expires\": \"2020-01-01\"")->status, 200);
  // Newest first, as the lists give them. "ORD-100%" must find 1 and not 2, and "d-1_0" nothing,
  // though as a wildcard the '_' would match the second 0 in both references. A search and a state
  // given together must both hold.
  const struct {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {"4", "3", "2", "1"}},
      {"q=ord-100", {"2", "1"}},
      {"q=ORD-100%25", {"1"}},
      {"q=d-1_0", {}},
      {"q=x_y", {"3"}},
      {"q=kowal", {"1"}},
      {"q=EXAMPLE.com", {"3", "1"}},
      {"q=_n%40", {"2"}},
      {"state=active", {"1"}},
      {"state=full", {"2"}},
      {"state=suspended", {"3"}},
      {"state=expired", {"4"}},
      {"q=ord&state=full", {"2"}},
      {"reference=ord-1000", {"2"}},
  };
  for (const auto& c : cases) {
    const httplib::Result json = Vendor().Get(std::string("/api/vendor/entitlements?") + c.query);
    ASSERT_TRUE(json);
    // The same ids in the same order are asked of the JSON, the page and the CSV. No entitlement
    // here has more than one activation, so each has one row in the file.
    EXPECT_EQ(IdsIn(json->body, "{\"id\": "), c.ids) << c.query << "\n" << json->body;
    const httplib::Result page = Vendor().Get(std::string("/vendor/entitlements?") + c.query);
    ASSERT_TRUE(page);
    EXPECT_EQ(IdsIn(page->body, "<tr><td><a href=\"/vendor/entitlements/"), c.ids)
        << c.query << "\n"
        << page->body;
    const httplib::Result csv = Vendor().Get(std::string("/vendor/entitlements.csv?") + c.query);
    ASSERT_TRUE(csv);
    EXPECT_EQ(IdsIn(csv->body, "\n"), c.ids) << c.query << "\n" << csv->body;
  }
  // The expired one says so on the list, and is not active.
  const httplib::Result expired = Vendor().Get("/vendor/entitlements?state=expired");
  EXPECT_TRUE(Contains(expired->body, "data-label=\"State\">expired</td>")) << expired->body;
  EXPECT_TRUE(Contains(expired->body, "<option value=\"expired\" selected>")) << expired->body;
  // An unknown state is an error and not an empty list; the command line refuses it as well, with
  // status 2.
  EXPECT_EQ(Vendor().Get("/api/vendor/entitlements?state=gone")->status, 400);

  const std::string list =
      std::string(PASTELINE_PATH) + " entitlement list --store " + Quoted(store_path_);
  // EXAMPLE.com alone finds 3 and 1; the state leaves 3.
  const ToolRun found = RunCommand(list + " --search EXAMPLE.com --state suspended");
  EXPECT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(IdsIn(found.output, "{\"id\": "), (std::vector<std::string>{"3"})) << found.output;
  EXPECT_EQ(RunCommand(list + " --state gone 2>&1").status, 2);
}

// One e-mail's entitlements, in any case of its letters: their seats by number with the machine
// and licence's days, and their keys current and replaced; no other customer's.
TEST_F(ActivationSiteTest, CustomersPageShowsEveryEntitlementOfOneEmail) {
  // Two entitlements of one customer, their e-mail written in different case, and one of another
  // whose address differs only in its ending.
  std::string key, first, other_key, other, second_key, second;
  Create("\"product\": \"Acme\", \"seats\": 3, \"customer_email\": \"zoe@example.com\"", key,
         first);
  Create("\"product\": \"Other\", \"customer_email\": \"zoe@example.org\"", other_key, other);
  Create(
      "\"product\": \"Acme Lite\", \"customer_email\": \"Zoe@Example.com\", \"expires\": "
      "\"2099-12-31\", \"lifetime\": 30",
      second_key, second);
  // The number is chosen for its bytes: 0x0A0B0C shows as the end of the network adapter's
  // address, 0A-0B-0C, which the page is searched for below.
  ASSERT_EQ(Activate(key, MachineLine(0x0A0B0C))->status, 201);
  ASSERT_EQ(Activate(second_key, MachineLine(2))->status, 201);
  // The second entitlement has one seat and machine 2 holds it, so machine 3 is refused and must
  // not show up on the page.
  ASSERT_EQ(Activate(second_key, MachineLine(3))->status, 409);
  // Gives the first entitlement two keys to show, one replaced and one current.
  ASSERT_EQ(Patch(first, "\"new_key\": true")->status, 200);

  // A third spelling of the address, with the '@' escaped for the URL.
  const httplib::Result page = Vendor().Get("/vendor/customers?email=ZOE%40example.com");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The newer entitlement comes first. The other customer's has to be missing, which the exact
  // list checks by id and the line below by its product.
  EXPECT_EQ(IdsIn(page->body, "<section class=\"customer-entitlement\" id=\"entitlement-"),
            (std::vector<std::string>{second, first}))
      << page->body;
  EXPECT_FALSE(Contains(page->body, "Other")) << page->body;
  EXPECT_TRUE(Contains(page->body, "00-1A-2B-0A-0B-0C")) << page->body;
  EXPECT_TRUE(Contains(page->body, "x64") || Contains(page->body, "Pentium")) << page->body;
  // 30 from the lifetime: the entitlement itself runs to 2099, and the sooner of the two ends
  // counts.
  EXPECT_TRUE(Contains(page->body, "class=\"days-left\" data-label=\"Licence days left\">30<"))
      << page->body;
  // Seat 1 in each of the two entitlements: seats are numbered within their own.
  EXPECT_EQ(IdsIn(page->body, "<td class=\"seat-number\" data-label=\"Seat\">"),
            (std::vector<std::string>{"1", "1"}))
      << page->body;
  // From the first entitlement's section to the end of the page. It is the last section, so the
  // key states found in it are its own. The 20 in the patterns starts the year of the date shown.
  const std::string states = page->body.substr(page->body.find("id=\"entitlement-" + first));
  EXPECT_TRUE(Contains(states, "<span class=\"key-state\">replaced</span> 20")) << states;
  EXPECT_TRUE(Contains(states, "<span class=\"key-state\">current since</span> 20")) << states;
  const httplib::Result none = Vendor().Get("/vendor/customers?email=nobody%40example.com&lang=pl");
  ASSERT_TRUE(none);
  // An address nobody has is no error: the page says that there is nothing to show.
  EXPECT_TRUE(Contains(none->body, "id=\"no-entitlement\"")) << none->body;
  EXPECT_EQ(site_->Client().Get("/vendor/customers?email=zoe%40example.com")->status, 401);
}

// Today's bar is the last of 90 and the busiest; the seats used against the seats, in the SVG the
// server draws on the entitlement's page and, for all of them, on the list.
TEST_F(ActivationSiteTest, PictureCountsTodaysActivationsAndTheSeats) {
  // Two entitlements with different counts, so that the picture of one, 3 of 4 seats, differs from
  // the picture of both, 4 of 6.
  std::string key, id, other_key, other;
  Create("\"product\": \"Acme\", \"seats\": 4", key, id);
  Create("\"product\": \"Acme\", \"seats\": 2", other_key, other);
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(Activate(key, MachineLine(n))->status, 201);
  ASSERT_EQ(Activate(other_key, MachineLine(9))->status, 201);
  const httplib::Result page = Vendor().Get("/vendor/entitlements/" + id);
  ASSERT_TRUE(page);
  // Bars stand 4 units apart and are 3 wide, so the last of 90 starts at 89 x 4 = 356. The busiest
  // day sets the scale and takes the full height of 100.
  EXPECT_TRUE(Contains(page->body,
                       "<rect class=\"bar\" x=\"356\" y=\"0\" width=\"3\" "
                       "height=\"100\" data-day=\""))
      << page->body;
  // One count in the whole picture: days without an activation carry none.
  EXPECT_EQ(IdsIn(page->body, "data-count=\""), (std::vector<std::string>{"3"})) << page->body;
  EXPECT_TRUE(Contains(page->body, "<span id=\"chart-seats\">3 / 4</span>")) << page->body;
  // Three of four seats fill 270, three quarters of the 360 units that 90 bars of 4 take up.
  EXPECT_TRUE(Contains(page->body, "id=\"chart-seats-used\" x=\"0\" y=\"120\" width=\"270\""))
      << page->body;
  // The picture is drawn by the server, so the page works with no script at all.
  EXPECT_FALSE(Contains(page->body, "<script")) << page->body;
  const httplib::Result list = Vendor().Get("/vendor/entitlements?lang=pl");
  ASSERT_TRUE(list);
  // On the list the day's bar adds up both entitlements: 3 activations and 1.
  EXPECT_EQ(IdsIn(list->body, "data-count=\""), (std::vector<std::string>{"4"})) << list->body;
  EXPECT_TRUE(Contains(list->body, "<span id=\"chart-seats\">4 / 6</span>")) << list->body;
  EXPECT_TRUE(Contains(list->body, "Aktywacje dziennie")) << list->body;
}

}  // namespace
}  // namespace machinedata::serve
