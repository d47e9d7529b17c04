// `pasteline store copy` of a store that sells by activation: the entitlements, their keys (old and
// current) and activations (seats held and released) arrive with the receipts and licences they
// name, and the copy goes on where the source stopped: the same machine gets its seat and licence
// again, a replaced key is still told it was replaced, and what is added next is numbered after
// what was copied. SQLite to SQLite, and, beside tests/support/with_postgres.sh, SQLite to
// PostgreSQL and back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "activation_test_support.h"
#include "postgres_test_support.h"
#include "serve_test_support.h"
#include "website_fixture.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

const char kVendorPassword[] = "copied seats stay seats";

// Several stores, each opened with the fixture's options_.
class StoreCopy : public VendorKeyTest {
 protected:
  StoreCopy() : VendorKeyTest(kVendorPassword) {}

  std::unique_ptr<RunningWebsite> SiteOn(const std::string& store) {
    return std::make_unique<RunningWebsite>(store, options_);
  }

  static httplib::Result Activate(RunningWebsite& site, const std::string& key,
                                  const std::string& line, const std::string& move = "") {
    std::string body = ActivationBody(key, PastedText(line));
    if (!move.empty()) body += ", \"move\": " + move;
    return site.Client().Post("/api/activate", body + "}", kJson);
  }

  // A new entitlement from the JSON members: its id and key.
  static void Create(RunningWebsite& site, const std::string& members, std::string& id,
                     std::string& key) {
    httplib::Result made = VendorClient(site.port(), kVendorPassword)
                               .Post("/api/vendor/entitlements", "{" + members + "}", kJson);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 201) << made->body;
    id = FirstMatch(made->body, "^\\{\"id\": ([0-9]+)");
    key = FirstMatch(made->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
  }

  // The source store: a plain receipt; entitlement 1 (two seats, renewing licences) with machines
  // 1 and 2, machine 1 renewed, machine 3 moved onto machine 2's seat; entitlement 2, drive C:
  // required, with its key replaced after machine 4; entitlement 3 suspended, never activated.
  void FillSource() {
    std::unique_ptr<RunningWebsite> site = SiteOn(source_);
    ASSERT_TRUE(site->ok());
    ASSERT_EQ(
        site->Client().Post("/", httplib::Params{{"text", PastedText(MachineLine(50))}})->status,
        200);
    std::string id, unused;
    Create(*site, "\"product\": \"Acme\", \"seats\": 2, \"moves\": 1, \"lifetime\": 30", id,
           renewing_key_);
    for (int machine : {1, 2, 1}) ASSERT_TRUE(Activate(*site, renewing_key_, MachineLine(machine)));
    const httplib::Result full = Activate(*site, renewing_key_, MachineLine(3));
    ASSERT_EQ(full->status, 409) << full->body;
    const httplib::Result moved = Activate(*site, renewing_key_, MachineLine(3), "2");
    ASSERT_EQ(moved->status, 201) << moved->body;
    machine3_serial_ = FirstMatch(moved->body, "\"serial\": ([0-9]+)");
    ASSERT_FALSE(machine3_serial_.empty()) << moved->body;
    Create(*site, "\"product\": \"Acme\", \"seats\": 3, \"required_groups\": [\"drive_c\"]",
           replaced_id_, replaced_key_);
    ASSERT_EQ(Activate(*site, replaced_key_, MachineLine(4))->status, 201);
    httplib::Result renewed =
        VendorClient(site->port(), kVendorPassword)
            .Patch("/api/vendor/entitlements/" + replaced_id_, "{\"new_key\": true}", kJson);
    ASSERT_EQ(renewed->status, 200) << renewed->body;
    current_key_ = FirstMatch(renewed->body, "\"key\": \"(MDA-[0-9A-Z-]+)\"");
    ASSERT_FALSE(current_key_.empty()) << renewed->body;
    Create(*site, "\"product\": \"Acme\", \"seats\": 1", id, unused);
    ASSERT_EQ(VendorClient(site->port(), kVendorPassword)
                  .Patch("/api/vendor/entitlements/" + id, "{\"suspended\": true}", kJson)
                  ->status,
              200);
  }

  // What the command line shows of a store: its receipts and each entitlement with its activations.
  std::string Shown(const std::string& store) {
    const std::string pasteline = std::string(PASTELINE_PATH) + " ";
    const std::string at = " --store " + Quoted(store);
    std::string shown = RunCommand(pasteline + "received --json" + at).output;
    for (const char* id : {"1", "2", "3"}) {
      const ToolRun entitlement = RunCommand(pasteline + "entitlement show " + id + at);
      EXPECT_EQ(entitlement.status, 0) << entitlement.output;
      shown += entitlement.output;
    }
    return shown;
  }

  ToolRun Copy(const std::string& from, const std::string& to) {
    return RunCommand(std::string(PASTELINE_PATH) + " store copy --from " + Quoted(from) +
                      " --to " + Quoted(to) + " 2>&1");
  }

  // The copy goes on where the source stopped; entitlement 2's required drive C: with it, so that
  // machine 4 with another drive C: is another machine.
  void ExpectTheCopyCarriesOn(const std::string& copy) {
    std::unique_ptr<RunningWebsite> site = SiteOn(copy);
    ASSERT_TRUE(site->ok());
    const httplib::Result same = Activate(*site, renewing_key_, MachineLine(3));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200) << same->body;
    EXPECT_TRUE(Contains(same->body, "\"same_seat\": true")) << same->body;
    const httplib::Result full = Activate(*site, renewing_key_, MachineLine(5));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 409) << full->body;
    EXPECT_TRUE(Contains(full->body, "\"moves_left\": 0")) << full->body;
    EXPECT_EQ(Activate(*site, replaced_key_, MachineLine(4))->status, 410);
    const httplib::Result added = Activate(*site, current_key_, MachineLine(6));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 201) << added->body;
    // Its receipt is number 8, after the copied ones: the vendor's receipt 8 has its code.
    const std::string code = FirstMatch(added->body, "\"receipt_code\": \"(R-[0-9A-Z]{8})\"");
    ASSERT_FALSE(code.empty()) << added->body;
    const httplib::Result eighth =
        VendorClient(site->port(), kVendorPassword).Get("/api/vendor/received/8");
    ASSERT_TRUE(eighth);
    EXPECT_TRUE(Contains(eighth->body, "\"receipt_code\": \"" + code + "\"")) << eighth->body;
    std::string machine4_drive_changed = MachineLine(4);
    machine4_drive_changed.replace(machine4_drive_changed.find("|1004|"), 6, "|9004|");
    const httplib::Result other = Activate(*site, current_key_, machine4_drive_changed);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 201) << other->body;
    std::string id, key;
    Create(*site, "\"product\": \"Acme\"", id, key);
    EXPECT_EQ(id, "4");
    httplib::Result shown =
        VendorClient(site->port(), kVendorPassword).Get("/api/vendor/entitlements/" + replaced_id_);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Contains(shown->body, "\"seats_used\": 3")) << shown->body;
  }

  std::string source_ = folder_.path() + "/source.sqlite";
  std::string renewing_key_, replaced_id_, replaced_key_, current_key_, machine3_serial_;
};

TEST_F(StoreCopy, EntitlementsKeysAndSeatsArriveAndWorkOnACopy) {
  FillSource();
  if (HasFatalFailure()) return;
  const std::string copy = folder_.path() + "/copy.sqlite";
  const ToolRun copied = Copy(source_, copy);
  ASSERT_EQ(copied.status, 0) << copied.output;
  EXPECT_TRUE(Contains(copied.output, "6 receipts and 3 entitlements copied")) << copied.output;
  const std::string before = Shown(source_);
  EXPECT_TRUE(Contains(before, "\"licence_serial\": " + machine3_serial_ + ","));
  EXPECT_TRUE(Contains(before, "\"released_by\": \"move\""));
  EXPECT_TRUE(Contains(before, "\"seat\": 2, ")) << before;  // seat numbers go with the copy
  EXPECT_TRUE(Contains(before, "\"required_groups\": [\"drive_c\"]")) << before;
  EXPECT_EQ(Shown(copy), before);
  const ToolRun again = Copy(source_, copy);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Contains(again.output, "not empty")) << again.output;
  ExpectTheCopyCarriesOn(copy);
}

// A target that holds only an entitlement is not empty either.
TEST_F(StoreCopy, ATargetWithAnEntitlementIsRefused) {
  FillSource();
  if (HasFatalFailure()) return;
  const std::string target = folder_.path() + "/target.sqlite";
  {
    std::unique_ptr<RunningWebsite> site = SiteOn(target);
    std::string id, key;
    Create(*site, "\"product\": \"Acme\"", id, key);
  }
  const ToolRun copied = Copy(source_, target);
  EXPECT_EQ(copied.status, 1) << copied.output;
  EXPECT_TRUE(Contains(copied.output, "not empty")) << copied.output;
}

using PostgresStoreCopy = StoreCopy;

TEST_F(PostgresStoreCopy, ThereAndBackKeepsEverySeat) {
  ASSERT_TRUE(HasTestPostgres()) << "run beside tests/support/with_postgres.sh";
  FillSource();
  if (HasFatalFailure()) return;
  TestDatabase database;
  const std::string back = folder_.path() + "/back.sqlite";
  const ToolRun there = Copy(source_, database.address());
  ASSERT_EQ(there.status, 0) << there.output;
  const ToolRun returned = Copy(database.address(), back);
  ASSERT_EQ(returned.status, 0) << returned.output;
  const std::string before = Shown(source_);
  EXPECT_EQ(Shown(database.address()), before);
  EXPECT_EQ(Shown(back), before);
  ExpectTheCopyCarriesOn(database.address());
}

}  // namespace
}  // namespace machinedata::serve
