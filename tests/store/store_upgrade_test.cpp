// A store of schema version 1, as the release before licences wrote it, one of version 2 (its
// hardware addresses as text in SQLite), one of version 3, as the release before entitlements wrote
// it, one of version 4, whose renewals wrote the asking machine's facts over a seat's, one of
// version 5, which counted the seats held at each look, and one of version 6, whose entitlements
// had no required groups, brought up to version 7 in place when it is opened: every receipt byte
// for byte as it was, the new tables, types and indexes there, a seat that may have drifted kept
// and marked, the seats held counted, every entitlement without required groups, and a failed
// upgrade leaving the store as it found it.
// SQLite, and beside tests/support/with_postgres.sh the same on PostgreSQL (the tests named
// Postgres*).
//
// The stores in tests/store/fixture/ were made once, by those releases' own pasteline, with
//   tests/store/fixture/make_version1_stores.sh PASTELINE tests/store/fixture
//   tests/store/fixture/make_version2_stores.sh PASTELINE tests/store/fixture
//   tests/store/fixture/make_version3_stores.sh PASTELINE tests/store/fixture
//   tests/store/fixture/make_version4_stores.sh PASTELINE tests/store/fixture
//   tests/store/fixture/make_version5_stores.sh PASTELINE tests/store/fixture
//   tests/store/fixture/make_version6_stores.sh PASTELINE tests/store/fixture
// (see the scripts); the tests only read them.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "postgres_test_support.h"
#include "store/entitlement_store.h"
#include "store/receipt_store.h"
#include "temporary_folder.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using machinedata::testing_support::MustRead;

using testing_support::TemporaryFolder;
using testing_support::TestDatabase;

const std::string kFixtures = FIXTURE_DIR;
// The version every store is brought up to.
constexpr char kUpgradedVersion[] = "7";

// What the release wrote, as the fixture holds it (read off with the sqlite3 command line when the
// fixture was made): id, reference, status, the text's first bytes, and the readings' lines.
struct KnownReceipt {
  std::int64_t id;
  std::string reference;
  DecodeStatus status;
  std::string text_start;
  std::vector<std::string> lines;
};
const std::vector<KnownReceipt>& Known() {
  static const std::vector<KnownReceipt> known = {
      {1,
       "ORDER-1",
       DecodeStatus::kDecoded,
       "#x\xC5\x93M\xC3\x89",
       {"00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1"}},
      {2,
       "",
       DecodeStatus::kDecoded,
       "#x\xC5\x93M\xC3\x87",
       {"00-1A-2B-3C-4D-5E|0|4|586|6|10|1000|1|2|-817|192.168.1.11|192.168.1.1"}},
      {3,
       "Zam\xC3\xB3wienie \xC5\x81\xC3\xB3"
       "d\xC5\xBA-7",
       DecodeStatus::kDecoded,
       "#x\xC5\x9B"
       "5",
       {"00-1A-2B-3C-4D-5F|0|4|8664|6|23|21762|1|2|-5300|10.0.0.5|10.0.0.1"}},
      {4,
       "",
       DecodeStatus::kAmbiguous,
       std::string("\x23\x78\xC2\xA3\xFE\x3C\x62\x3E\x9C\x23", 10),
       {"0A-0B|0|2|586|6|10|601|1|2|1||",
        "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1"}},
  };
  return known;
}

// The rows of a query, each value as text, "|" after each and a line a row, read with the
// database's own client library.
std::string SqliteRows(const std::string& path, const char* query) {
  sqlite3* database = nullptr;
  std::string rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    rows = "(cannot open)";
  } else if (sqlite3_prepare_v2(database, query, -1, &statement, nullptr) != SQLITE_OK) {
    rows = "(no rows)";
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        rows += (value != nullptr ? reinterpret_cast<const char*>(value) : "NULL");
        rows += '|';
      }
      rows += '\n';
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return rows;
}

// Every column of every receipt and reading row, as text with the bytes in hex: what "byte for
// byte" is checked on.
std::string SqliteRows(const std::string& path) {
  return SqliteRows(path,
                    "SELECT id, received_at, hex(reference), client_address, status, hex(text) "
                    "FROM receipt ORDER BY id") +
         SqliteRows(path,
                    "SELECT receipt_id, reading, hex(line), hex(hardware_address) FROM "
                    "receipt_line ORDER BY receipt_id, reading");
}

std::string SqliteScalar(const std::string& path, const char* query) {
  sqlite3* database = nullptr;
  std::string value = "(none)";
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, query, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(database);
  return value;
}

std::string CopyOfFixture(const TemporaryFolder& folder, const std::string& name,
                          const std::string& fixture = "version1.sqlite") {
  const std::string path = folder.path() + "/" + name;
  std::ifstream in(kFixtures + "/" + fixture, std::ios::binary);
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  return path;
}

// The receipts as the store reads them back match what the release wrote; the release before
// licences wrote neither licences nor private links.
void ExpectKnownReceipts(ReceiptStore& store, bool with_licences = false) {
  for (const KnownReceipt& known : Known()) {
    SCOPED_TRACE(known.id);
    const std::optional<Receipt> receipt = store.Find(known.id, MustRead());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->reference, known.reference);
    EXPECT_EQ(receipt->status, known.status);
    EXPECT_EQ(receipt->text.substr(0, known.text_start.size()), known.text_start);
    EXPECT_EQ(receipt->Lines(), known.lines);
    if (!with_licences) {
      EXPECT_TRUE(receipt->licences.empty());
      EXPECT_TRUE(receipt->private_link_hash.empty());
    }
  }
  ReceiptFilter none;
  std::int64_t total = 0;
  store.List(none, 0, 100, total, MustRead());
  EXPECT_EQ(total, 4);
  // The kept hardware addresses are found: receipts 1, 2 and 4 have this one.
  std::vector<std::int64_t> ids;
  for (const Receipt& receipt : store.List({"", "00-1A-2B-3C-4D-5E"}, 0, 100, total, MustRead())) {
    ids.push_back(receipt.id);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 2, 1}));
  EXPECT_EQ(total, 3);
  const std::optional<Receipt> second = store.Find(2, MustRead());
  ASSERT_TRUE(second);
  PreviousBasis basis = PreviousBasis::kReference;
  const std::optional<Receipt> previous = store.Previous(*second, basis, MustRead());
  EXPECT_EQ(previous ? previous->id : 0, 1);
  EXPECT_EQ(basis, PreviousBasis::kHardwareAddress);
}

// What the version-2 release wrote beside the receipts: a licence for receipt 1, a private link for
// receipt 2.
void ExpectVersion2Extras(ReceiptStore& store) {
  const std::optional<Receipt> first = store.Find(1, MustRead());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->licences.size(), 1u);
  EXPECT_EQ(first->licences[0].text, "MDL-VERSION-2");
  EXPECT_EQ(first->licences[0].serial, 4000000000u);
  EXPECT_EQ(first->licences[0].features, 0x80000001u);
  EXPECT_EQ(first->licences[0].key_id, 65535);
  const std::optional<Receipt> linked = store.FindByPrivateLink(std::string(32, '\0'), MustRead());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->id, 2);
}

// After the upgrade the new parts work: a licence, and a receipt with a private link numbered
// after the old ones.
void ExpectVersion2Works(ReceiptStore& store) {
  std::string error;
  IssuedLicence licence;
  licence.receipt_id = 1;
  licence.serial = 4000000000u;
  licence.product = "Acme";
  licence.issued = "2026-12-14";
  licence.features = 0x80000001u;
  licence.text = "MDL-TEST";
  licence.key_id = 65535;
  ASSERT_TRUE(store.AddLicence(licence, error)) << error;
  Receipt receipt;
  receipt.readings = ReadingsOf({"x"});
  receipt.private_link_hash = std::string(32, '\xAB');
  ASSERT_TRUE(store.Add(receipt, error)) << error;
  EXPECT_EQ(receipt.id, 5);
  const std::optional<Receipt> found = store.FindByPrivateLink(std::string(32, '\xAB'), MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 5);
  const std::optional<Receipt> first = store.Find(1, MustRead());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->licences.size(), 1u);
  EXPECT_EQ(first->licences[0].serial, 4000000000u);
  EXPECT_EQ(first->licences[0].features, 0x80000001u);
  EXPECT_EQ(first->licences[0].key_id, 65535);
}

TEST(StoreUpgrade, Version1SqliteStoreIsUpgradedInPlaceKeepingEveryByte) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite");
  ASSERT_EQ(SqliteScalar(path, "PRAGMA user_version"), "1");
  const std::string before = SqliteRows(path);
  ASSERT_NE(before.find("|2378C2A3FE3C623E9C23|"), std::string::npos) << before;
  {
    std::string error;
    std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), kUpgradedVersion);
    EXPECT_EQ(SqliteRows(path), before);
    EXPECT_EQ(SqliteScalar(path, "SELECT count(*) FROM licence"), "0");
    ExpectKnownReceipts(*store);
    ExpectVersion2Works(*store);
  }
  std::string error;
  std::unique_ptr<ReceiptStore> again = ReceiptStore::Open(path, error);
  ASSERT_NE(again, nullptr) << error;
  ASSERT_TRUE(again->Find(5, MustRead()));
  EXPECT_EQ(again->Find(1, MustRead())->licences.size(), 1u);
  again.reset();

  // `pasteline store copy` takes the licences and the private links along.
  const std::string copy = folder.path() + "/copy.sqlite";
  ASSERT_EQ(std::system((std::string(PASTELINE_PATH) + " store copy --from '" + path + "' --to '" +
                         copy + "' >/dev/null")
                            .c_str()),
            0);
  std::unique_ptr<ReceiptStore> copied = ReceiptStore::Open(copy, error);
  ASSERT_NE(copied, nullptr) << error;
  const std::optional<Receipt> first = copied->Find(1, MustRead());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->licences.size(), 1u);
  EXPECT_EQ(first->licences[0].text, "MDL-TEST");
  EXPECT_EQ(first->licences[0].serial, 4000000000u);
  const std::optional<Receipt> linked =
      copied->FindByPrivateLink(std::string(32, '\xAB'), MustRead());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->id, 5);
  EXPECT_EQ(SqliteRows(copy), SqliteRows(path));
}

// `pasteline received` upgrades the store it lists, as the server does.
TEST(StoreUpgrade, ListingAVersion1StoreUpgradesIt) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "listed.sqlite");
  const std::string before = SqliteRows(path);
  const std::string command = std::string(PASTELINE_PATH) + " received --store '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0) << output;
  EXPECT_NE(output.find("Zam\\xc3\\xb3wienie"), std::string::npos) << output;
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), kUpgradedVersion);
  EXPECT_EQ(SqliteRows(path), before);
}

// Opening the SQLite store fails in its upgrade and leaves it as it was: its version, what the
// query answers, and the rows that rows() reads.
void ExpectUpgradeLeavesItAsItWas(const std::string& path, const std::string& version,
                                  const char* query, const std::string& answer,
                                  const std::function<std::string()>& rows) {
  const std::string before = rows();
  std::string error;
  EXPECT_EQ(ReceiptStore::Open(path, error), nullptr);
  EXPECT_NE(error.find("up to date"), std::string::npos) << error;
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), version);
  EXPECT_EQ(SqliteScalar(path, query), answer);
  EXPECT_EQ(rows(), before);
}

// An upgrade that fails half-way leaves the store as it was, still version 1: here a table the
// upgrade would create is there already.
TEST(StoreUpgrade, FailedSqliteUpgradeChangesNothing) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "half.sqlite");
  {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE licence (x)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
  }
  ExpectUpgradeLeavesItAsItWas(path, "1",
                               "SELECT count(*) FROM pragma_table_info('receipt') "
                               "WHERE name = 'private_link_hash'",
                               "0", [&path] { return SqliteRows(path); });
}

// What a version-2 store holds beside the receipt and reading rows: licences and private links.
std::string SqliteLicencesAndLinks(const std::string& path) {
  return SqliteScalar(
             path,
             "SELECT group_concat(receipt_id || ':' || serial || ':' || features || ':' || "
             "text, ',') FROM licence") +
         "/" +
         SqliteScalar(path,
                      "SELECT group_concat(id || ':' || hex(private_link_hash), ',') FROM receipt "
                      "WHERE private_link_hash IS NOT NULL");
}

// Opens the SQLite store of the version given, with its licence and private link: it is version 7
// then, every row, licence and link as it was, and the old receipts read as before.
std::unique_ptr<ReceiptStore> SqliteUpgradedKeepingEveryByte(const std::string& path,
                                                             const std::string& version) {
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), version);
  const std::string before = SqliteRows(path);
  const std::string extras = SqliteLicencesAndLinks(path);
  EXPECT_NE(extras.find("1:4000000000:2147483649:MDL-VERSION-2/2:0000"), std::string::npos)
      << extras;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
  EXPECT_NE(store, nullptr) << error;
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), kUpgradedVersion);
  EXPECT_EQ(SqliteRows(path), before);
  EXPECT_EQ(SqliteLicencesAndLinks(path), extras);
  if (store) {
    ExpectKnownReceipts(*store, true);
    ExpectVersion2Extras(*store);
  }
  return store;
}

// After the upgrade entitlements work beside the old receipts: one made with a key,
// found by the key's hash, a seat taken for a new receipt and licence, and the seat listed.
void ExpectEntitlementsWork(ReceiptStore& receipts) {
  EntitlementStore store(receipts);
  Entitlement entitlement;
  entitlement.product = "Acme";
  entitlement.seats = 2;
  entitlement.features = 0x80000001u;
  entitlement.expires = "2099-12-31";
  entitlement.reference = "order-7";
  std::string error;
  ASSERT_TRUE(store.Create(entitlement, std::string(32, '\x11'), error)) << error;
  EXPECT_EQ(entitlement.id, 1);
  const KeyState state = store.WithSeats(
      std::string(32, '\x11'),
      [](SeatTransaction& seats) {
        Receipt receipt;
        receipt.readings = ReadingsOf({"y"});
        IssuedLicence licence;
        licence.product = "Acme";
        licence.text = "MDL-SEAT";
        Activation activation;
        return seats.entitlement().seats_used == 0 && seats.AddReceipt(receipt) &&
               (licence.receipt_id = activation.receipt_id = receipt.id) > 0 &&
               seats.AddLicence(licence, activation.licence_id) && seats.AddActivation(activation);
      },
      error);
  EXPECT_EQ(state, KeyState::kCurrent) << error;
  EXPECT_EQ(store.WithSeats(
                std::string(32, '\x22'), [](SeatTransaction&) { return true; }, error),
            KeyState::kUnknown);
  const std::vector<Activation> activations = store.Activations(entitlement.id, MustRead());
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].line, "y");
  EXPECT_EQ(activations[0].licence.text, "MDL-SEAT");
  EXPECT_EQ(activations[0].receipt_id, 5);
  const std::optional<Entitlement> found = store.Find(entitlement.id, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->seats_used, 1);
  EXPECT_EQ(found->features, 0x80000001u);
  EXPECT_EQ(found->reference, "order-7");
}

// Version 2 kept the hardware address as text in SQLite; version 3 and later keep it as bytes, as
// it keeps the line, every value byte for byte the same.
TEST(StoreUpgrade, Version2SqliteStoreIsUpgradedInPlaceKeepingEveryByte) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite", "version2.sqlite");
  ASSERT_EQ(SqliteScalar(path,
                         "SELECT group_concat(DISTINCT typeof(hardware_address)) "
                         "FROM receipt_line"),
            "text");
  ASSERT_NE(SqliteUpgradedKeepingEveryByte(path, "2"), nullptr);
  EXPECT_EQ(SqliteScalar(path,
                         "SELECT group_concat(DISTINCT typeof(hardware_address)) "
                         "FROM receipt_line"),
            "blob");
  EXPECT_EQ(SqliteScalar(path,
                         "SELECT type FROM pragma_table_info('receipt_line') "
                         "WHERE name = 'hardware_address'"),
            "BLOB");
}

// The step to version 3 fails half-way: the lines are copied and the old table dropped before the
// new one cannot take its name, which a trigger someone added names. The store stays version 2, its
// hardware addresses text.
TEST(StoreUpgrade, FailedSqliteUpgradeFromVersion2ChangesNothing) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "half.sqlite", "version2.sqlite");
  ASSERT_EQ(std::system(("sqlite3 '" + path +
                         "' 'CREATE TRIGGER forget AFTER DELETE ON receipt BEGIN DELETE FROM "
                         "receipt_line WHERE receipt_id = OLD.id; END'")
                            .c_str()),
            0);
  ExpectUpgradeLeavesItAsItWas(
      path, "2", "SELECT group_concat(DISTINCT typeof(hardware_address)) FROM receipt_line", "text",
      [&path] { return SqliteRows(path) + SqliteLicencesAndLinks(path); });
}

// Version 3 stores are SQLite files with every value as version 4 keeps it: the step adds the
// entitlements' tables and leaves every receipt, licence and private link byte for byte.
TEST(StoreUpgrade, Version3SqliteStoreIsUpgradedInPlaceKeepingEveryByte) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite", "version3.sqlite");
  std::unique_ptr<ReceiptStore> store = SqliteUpgradedKeepingEveryByte(path, "3");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(SqliteScalar(path, "SELECT count(*) FROM entitlement"), "0");
  ExpectEntitlementsWork(*store);
}

// The step to version 4 fails after its first tables: a table of the same name as its last one is
// there already. The store stays version 3, without the first ones.
TEST(StoreUpgrade, FailedSqliteUpgradeFromVersion3ChangesNothing) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "half.sqlite", "version3.sqlite");
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'CREATE TABLE activation (x)'").c_str()), 0);
  ExpectUpgradeLeavesItAsItWas(path, "3",
                               "SELECT count(*) FROM sqlite_master WHERE name = 'entitlement'", "0",
                               [&path] { return SqliteRows(path) + SqliteLicencesAndLinks(path); });
}

// Every activation as version 4 wrote it, a line each.
constexpr char kActivationRows[] =
    "SELECT id, entitlement_id, receipt_id, licence_id, activated_at, released_at, released_by, "
    "network_adapter_hash, processor_hash, windows_hash, drive_c_hash FROM activation ORDER BY id";
// Which activations the upgrade marked.
constexpr char kDriftMarks[] = "SELECT id, may_have_drifted FROM activation ORDER BY id";
constexpr char kOnlyTheFirstMarked[] = "1|1|\n2|0|\n3|0|\n";

// The fixture's seats, read through the store: entitlement 1's one seat was renewed twice by ever
// more changed machines, so it holds the facts of the last; entitlement 2's seat moved once and
// was never renewed.
void ExpectDriftedSeatMarked(ReceiptStore& receipts) {
  EntitlementStore store(receipts);
  const std::vector<Activation> drifted = store.Activations(1, MustRead());
  ASSERT_EQ(drifted.size(), 1u);
  EXPECT_TRUE(drifted[0].may_have_drifted);
  EXPECT_EQ(drifted[0].line, "00-1A-2B-99-99-9A|0|4|586|6|10|601|1|2|1010|10.0.0.1|10.0.0.254");
  EXPECT_TRUE(drifted[0].released_at.empty());
  const std::vector<Activation> steady = store.Activations(2, MustRead());
  ASSERT_EQ(steady.size(), 2u);
  EXPECT_EQ(steady[0].released_by, kReleasedByMove);
  for (const Activation& seat : steady) EXPECT_FALSE(seat.may_have_drifted);
  const std::optional<Entitlement> first = store.Find(1, MustRead());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seats_used, 1);
}

// The customer's name and e-mail came with version 6: an older entitlement has none, keeps its
// terms, and takes them. So did the history: it starts empty, and the change is its first row.
void ExpectCustomerAddedEmpty(ReceiptStore& receipts) {
  EntitlementStore store(receipts);
  std::optional<Entitlement> first = store.Find(1, MustRead());
  ASSERT_TRUE(first);
  EXPECT_TRUE(store.History(1, 0, 10, MustRead()).events.empty());
  EXPECT_EQ(first->customer_name, "");
  EXPECT_EQ(first->customer_email, "");
  const Entitlement before = *first;
  first->customer_name =
      "Zo\xC3\xAB \xC5\x81\xC3\xB3"
      "d\xC5\xBA";
  first->customer_email = "zoe@example.com";
  int seats_in_use = 0;
  std::string error;
  ASSERT_TRUE(store.Update(*first, seats_in_use, error)) << error;
  const std::optional<Entitlement> named = store.Find(1, MustRead());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->customer_name,
            "Zo\xC3\xAB \xC5\x81\xC3\xB3"
            "d\xC5\xBA");
  EXPECT_EQ(named->customer_email, "zoe@example.com");
  const std::vector<EntitlementEvent> history = store.History(1, 0, 10, MustRead()).events;
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].field, "customer_email");
  EXPECT_EQ(history[1].field, "customer_name");
  EXPECT_EQ(history[1].old_value, "");
  EXPECT_EQ(history[0].client_address, kFromCommandLine);
  EXPECT_EQ(named->product, before.product);
  EXPECT_EQ(named->seats, before.seats);
  EXPECT_EQ(named->created, before.created);
}

// The SQLite fixture of the version, opened: now version 7, its receipts, licences, links and seats
// as they were; null, with a failure, when it does not open.
std::unique_ptr<ReceiptStore> UpgradedSqliteKeepingSeats(const std::string& path,
                                                         const std::string& version) {
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), version);
  const std::string receipts = SqliteRows(path) + SqliteLicencesAndLinks(path);
  const std::string seats = SqliteRows(path, kActivationRows);
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(path, error);
  EXPECT_NE(store, nullptr) << error;
  EXPECT_EQ(SqliteScalar(path, "PRAGMA user_version"), kUpgradedVersion);
  EXPECT_EQ(SqliteRows(path) + SqliteLicencesAndLinks(path), receipts);
  EXPECT_EQ(SqliteRows(path, kActivationRows), seats);
  return store;
}

// Version 4 renewed a seat with the asking machine's facts and receipt: the upgrade keeps every
// seat as it was, holding or released, and marks the renewed one alone.
TEST(StoreUpgrade, Version4SqliteStoreKeepsItsSeatsAndMarksTheRenewedOne) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite", "version4.sqlite");
  const std::unique_ptr<ReceiptStore> store = UpgradedSqliteKeepingSeats(path, "4");
  ASSERT_NE(store, nullptr);
  const std::string seats = SqliteRows(path, kActivationRows);
  EXPECT_NE(seats.find("1|1|7|4|"), std::string::npos) << seats;
  EXPECT_EQ(SqliteRows(path, kDriftMarks), kOnlyTheFirstMarked);
  ExpectDriftedSeatMarked(*store);
  ExpectCustomerAddedEmpty(*store);
}

// The version-5 fixture's seats held by entitlement (make_version5_stores.sh).
constexpr char kVersion5Held[] = "SELECT id, seats_used FROM entitlement ORDER BY id";
constexpr char kVersion5HeldCounts[] = "1|1|\n2|1|\n3|3|\n4|2|\n";

// After the upgrade the seats held are counted and a machine is found by its seat's hashes
// through the new indexes: entitlement 3's D's seat is D's, E's seat, which the vendor released,
// no one's.
void ExpectVersion5SeatsFound(ReceiptStore& receipts) {
  EntitlementStore store(receipts);
  const std::vector<Activation> three = store.Activations(3, MustRead());
  ASSERT_EQ(three.size(), 4u);
  EXPECT_EQ(three[1].released_by, kReleasedByVendor);
  const std::string key_hash(32, '\x55');
  std::string error;
  ASSERT_TRUE(store.ReplaceKey(3, key_hash, error)) << error;
  std::optional<Activation> d;
  std::optional<Activation> e;
  EXPECT_EQ(store.ReadSeats(
                key_hash,
                [&](SeatTransaction& seats) {
                  EXPECT_EQ(seats.entitlement().seats_used, 3);
                  return seats.FindSameMachine(three[0].group_hashes, 1, 0, d) &&
                         seats.FindSameMachine(three[1].group_hashes, 1, 0, e);
                },
                error),
            KeyState::kCurrent)
      << error;
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, 4);
  EXPECT_FALSE(e);
}

// The version-5 fixture's seats (make_version5_stores.sh) by activation: entitlement 1's one seat;
// entitlement 2's released by a move, and the machine that took it; entitlement 3's three seats,
// the second released by the vendor before a fourth machine came; entitlement 4's first seat
// moved to a third machine. The seats held are numbered in the order they were taken, within each
// entitlement; a seat released before has no number.
constexpr char kSeatNumbers[] =
    "SELECT id, entitlement_id, seat_number FROM activation ORDER BY id";
constexpr char kVersion5SeatNumbers[] =
    "1|1|1|\n2|2|0|\n3|2|1|\n4|3|1|\n5|3|0|\n6|3|2|\n7|3|3|\n8|4|0|\n9|4|1|\n10|4|2|\n";

// The upgraded seats as the store reads them: entitlement 3's held seats numbered 1 to 3.
void ExpectSeatsNumbered(ReceiptStore& receipts) {
  std::vector<std::int64_t> numbers;
  for (const Activation& seat : EntitlementStore(receipts).Activations(3, MustRead())) {
    numbers.push_back(seat.seat_number);
  }
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 0, 2, 3}));
}

TEST(StoreUpgrade, Version5SqliteStoreNumbersItsSeatsWithinEachEntitlement) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite", "version5.sqlite");
  const std::unique_ptr<ReceiptStore> store = UpgradedSqliteKeepingSeats(path, "5");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(SqliteRows(path, kSeatNumbers), kVersion5SeatNumbers);
  ExpectSeatsNumbered(*store);
  EXPECT_EQ(SqliteRows(path, kVersion5Held), kVersion5HeldCounts);
  EXPECT_EQ(SqliteScalar(path,
                         "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                         "name LIKE 'activation_held%'"),
            "6");
  ExpectVersion5SeatsFound(*store);
  ExpectCustomerAddedEmpty(*store);
}

// What version 6 wrote of the entitlements, their history and seats (make_version6_stores.sh),
// every column it had: the upgrade keeps it as it was.
constexpr const char* kVersion6Rows[] = {
    "SELECT id, product, seats, features, tolerance, expires, lifetime_days, moves_per_year, "
    "reference, created, suspended, customer_name, customer_email, seats_used FROM entitlement "
    "ORDER BY id",
    "SELECT id, entitlement_id, at, kind, field, old_value, new_value, seat_number, client_address "
    "FROM entitlement_history ORDER BY id",
    "SELECT id, seat_number, may_have_drifted FROM activation ORDER BY id"};
// Every entitlement of the version-6 fixture, brought up to version 7: no required groups.
constexpr char kRequiredGroups[] = "SELECT id, required_groups FROM entitlement ORDER BY id";
constexpr char kNoneRequired[] = "1|0|\n2|0|\n3|0|\n4|0|\n5|0|\n";

// Entitlement 5 of the version-6 fixture (tolerance 2): its history as version 6 wrote it, no
// required groups, so that its seat's machine is found whichever of two groups differs; with one
// of them required it would not be. A new entitlement keeps its required groups beside the old.
void ExpectVersion6EntitlementsWork(ReceiptStore& receipts) {
  EntitlementStore store(receipts);
  const std::optional<Entitlement> named = store.Find(5, MustRead());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->required_groups, 0u);
  EXPECT_EQ(named->customer_name,
            "Zofia \xC5\x81\xC4\x85"
            "cka");
  std::string kinds;
  for (const EntitlementEvent& event : store.History(5, 0, 10, MustRead()).events) {
    kinds += event.kind + (event.field.empty() ? " " : ":" + event.field + " ");
  }
  EXPECT_EQ(kinds, "given_back changed:seats seat_taken seat_taken made ");
  const std::vector<Activation> seats = store.Activations(5, MustRead());
  ASSERT_EQ(seats.size(), 2u);
  MachineGroupHashes drifted = seats[1].group_hashes;
  drifted[1] ^= 1;  // processor
  drifted[3] ^= 1;  // drive C:
  const std::string key_hash(32, '\x66');
  std::string error;
  ASSERT_TRUE(store.ReplaceKey(5, key_hash, error)) << error;
  std::optional<Activation> tolerated, with_drive_c_required, given_back;
  EXPECT_EQ(store.ReadSeats(
                key_hash,
                [&](SeatTransaction& transaction) {
                  return transaction.FindSameMachine(drifted, 2, 0, tolerated) &&
                         transaction.FindSameMachine(drifted, 2, 8, with_drive_c_required) &&
                         transaction.FindSameMachine(seats[0].group_hashes, 2, 0, given_back);
                },
                error),
            KeyState::kCurrent)
      << error;
  EXPECT_EQ(tolerated ? tolerated->id : 0, 12);
  EXPECT_FALSE(with_drive_c_required);
  EXPECT_FALSE(given_back);
  Entitlement added;
  added.product = "Acme";
  added.required_groups = 0b1010;  // processor and drive C:
  ASSERT_TRUE(store.Create(added, std::string(32, '\x67'), error)) << error;
  EXPECT_EQ(added.id, 6);
  const std::optional<Entitlement> found = store.Find(6, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->required_groups, 0b1010u);
  EXPECT_EQ(store.Find(5, MustRead())->required_groups, 0u);
}

std::string SqliteVersion6Rows(const std::string& path) {
  std::string rows;
  for (const char* query : kVersion6Rows) rows += SqliteRows(path, query);
  return rows;
}

TEST(StoreUpgrade, Version6SqliteStoreGivesItsEntitlementsNoRequiredGroups) {
  TemporaryFolder folder;
  const std::string path = CopyOfFixture(folder, "store.sqlite", "version6.sqlite");
  const std::string before = SqliteVersion6Rows(path);
  ASSERT_NE(before.find("|changed|seats|2|3|0|127.0.0.1|"), std::string::npos) << before;
  const std::unique_ptr<ReceiptStore> store = UpgradedSqliteKeepingSeats(path, "6");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(SqliteVersion6Rows(path), before);
  EXPECT_EQ(SqliteRows(path, kRequiredGroups), kNoneRequired);
  ExpectVersion6EntitlementsWork(*store);
}

}  // namespace
}  // namespace machinedata::store

namespace machinedata::store {
namespace {

// The rows of a query, each value as text, "|" after each and a line a row.
std::string PostgresRows(const std::string& database, const std::string& sql) {
  std::string address = std::getenv("PASTELINE_TEST_POSTGRES");
  address.replace(address.find("/postgres?"), 10, "/" + database + "?");
  PGconn* connection = PQconnectdb(address.c_str());
  std::string rows;
  PGresult* result = PQexec(connection, sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    rows = std::string("(failed: ") + PQerrorMessage(connection) + ")";
  } else {
    for (int row = 0; row < PQntuples(result); ++row) {
      for (int column = 0; column < PQnfields(result); ++column) {
        rows += PQgetisnull(result, row, column) ? "NULL" : PQgetvalue(result, row, column);
        rows += '|';
      }
      rows += '\n';
    }
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

constexpr char kAllRows[] =
    "SELECT id, received_at, encode(convert_to(reference, 'UTF8'), 'hex'), client_address, "
    "status, encode(text, 'hex') FROM receipt ORDER BY id;";
constexpr char kAllLines[] =
    "SELECT receipt_id, reading, encode(line, 'hex'), encode(hardware_address, 'hex') "
    "FROM receipt_line ORDER BY receipt_id, reading";

// A release's PostgreSQL store, loaded into a fresh database.
// The dump's SQL, kept compressed as pg_dump wrote it (gzip -f passes a plain dump through).
std::string ReadDump(const std::string& fixture) {
  std::string dump;
  FILE* gzip = popen(("gzip -dcf '" + kFixtures + "/" + fixture + "'").c_str(), "r");
  if (gzip == nullptr) return {};
  char buffer[4096];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, gzip)) > 0;) {
    dump.append(buffer, read);
  }
  return pclose(gzip) == 0 ? dump : std::string();
}

void LoadFixture(const TestDatabase& database,
                 const std::string& fixture = "version1_postgres.sql.gz") {
  const std::string dump = ReadDump(fixture);
  ASSERT_FALSE(dump.empty()) << fixture;
  ASSERT_EQ(testing_support::AdministerPostgres(dump, database.name()), "");
}

// Every receipt, line, licence and private link of the database, as text.
std::string RowsLicencesAndLinks(const TestDatabase& database) {
  return PostgresRows(database.name(), kAllRows) + PostgresRows(database.name(), kAllLines) +
         PostgresRows(database.name(),
                      "SELECT receipt_id, serial, features, text FROM licence ORDER BY id") +
         PostgresRows(database.name(),
                      "SELECT id, encode(private_link_hash, 'hex') FROM receipt "
                      "WHERE private_link_hash IS NOT NULL ORDER BY id");
}

TEST(PostgresStoreUpgrade, Version1DatabaseIsUpgradedInPlaceKeepingEveryByte) {
  TestDatabase database;
  LoadFixture(database);
  ASSERT_EQ(PostgresRows(database.name(), "SELECT version FROM pasteline_schema"), "1|\n");
  const std::string before =
      PostgresRows(database.name(), kAllRows) + PostgresRows(database.name(), kAllLines);
  ASSERT_NE(before.find("|2378c2a3fe3c623e9c23|"), std::string::npos) << before;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(PostgresRows(database.name(), "SELECT version FROM pasteline_schema"),
            std::string(kUpgradedVersion) + "|\n");
  EXPECT_EQ(PostgresRows(database.name(), kAllRows) + PostgresRows(database.name(), kAllLines),
            before);
  EXPECT_EQ(PostgresRows(database.name(), "SELECT count(*) FROM licence"), "0|\n");
  ExpectKnownReceipts(*store);
  ExpectVersion2Works(*store);
}

// Opening the fixture's database, with the table made beforehand that the upgrade will want to
// make, fails and leaves it as it was: its version, what the query answers, every row.
void ExpectFailedPostgresUpgradeChangesNothing(const std::string& fixture, const std::string& table,
                                               const std::string& version,
                                               const std::string& query) {
  TestDatabase database;
  LoadFixture(database, fixture);
  ASSERT_EQ(testing_support::AdministerPostgres("CREATE TABLE " + table + " (x INTEGER)",
                                                database.name()),
            "");
  const std::string before =
      PostgresRows(database.name(), kAllRows) + PostgresRows(database.name(), kAllLines);
  std::string error;
  EXPECT_EQ(ReceiptStore::Open(database.address(), error), nullptr);
  EXPECT_EQ(PostgresRows(database.name(), "SELECT version FROM pasteline_schema"), version + "|\n");
  EXPECT_EQ(PostgresRows(database.name(), query), "0|\n");
  EXPECT_EQ(PostgresRows(database.name(), kAllRows) + PostgresRows(database.name(), kAllLines),
            before);
}

TEST(PostgresStoreUpgrade, FailedUpgradeChangesNothing) {
  ExpectFailedPostgresUpgradeChangesNothing(
      "version1_postgres.sql.gz", "licence", "1",
      "SELECT count(*) FROM information_schema.columns WHERE table_name = 'receipt' AND "
      "column_name = 'private_link_hash'");
}

// Loads the PostgreSQL fixture of the version and opens it: version 7 then, and what rows() reads
// of it as before; null, with a failure, when it does not open.
std::unique_ptr<ReceiptStore> UpgradedPostgresKeeping(const TestDatabase& database,
                                                      const std::string& fixture,
                                                      const std::string& version,
                                                      const std::function<std::string()>& rows) {
  LoadFixture(database, fixture);
  EXPECT_EQ(PostgresRows(database.name(), "SELECT version FROM pasteline_schema"), version + "|\n");
  const std::string before = rows();
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(database.address(), error);
  EXPECT_NE(store, nullptr) << error;
  EXPECT_EQ(PostgresRows(database.name(), "SELECT version FROM pasteline_schema"),
            std::string(kUpgradedVersion) + "|\n");
  EXPECT_EQ(rows(), before);
  return store;
}

// Opens the fixture's database, of the version given, with its licence and private link: it is
// version 7 then, every row, licence and link as it was, and the old receipts read as before.
std::unique_ptr<ReceiptStore> UpgradedKeepingEveryByte(const TestDatabase& database,
                                                       const std::string& fixture,
                                                       const std::string& version) {
  std::unique_ptr<ReceiptStore> store = UpgradedPostgresKeeping(
      database, fixture, version, [&database] { return RowsLicencesAndLinks(database); });
  const std::string rows = RowsLicencesAndLinks(database);
  EXPECT_NE(rows.find("1|4000000000|2147483649|MDL-VERSION-2|\n2|0000"), std::string::npos) << rows;
  if (store) {
    ExpectKnownReceipts(*store, true);
    ExpectVersion2Extras(*store);
  }
  return store;
}

// PostgreSQL kept the hardware address as bytes already: version 3 changes only the version there.
TEST(PostgresStoreUpgrade, Version2DatabaseIsUpgradedInPlaceKeepingEveryByte) {
  TestDatabase database;
  ASSERT_NE(UpgradedKeepingEveryByte(database, "version2_postgres.sql.gz", "2"), nullptr);
  EXPECT_EQ(PostgresRows(database.name(),
                         "SELECT data_type FROM information_schema.columns WHERE table_name = "
                         "'receipt_line' AND column_name = 'hardware_address'"),
            "bytea|\n");
}

TEST(PostgresStoreUpgrade, Version3DatabaseIsUpgradedInPlaceKeepingEveryByte) {
  TestDatabase database;
  std::unique_ptr<ReceiptStore> store =
      UpgradedKeepingEveryByte(database, "version3_postgres.sql.gz", "3");
  ASSERT_NE(store, nullptr);
  ExpectEntitlementsWork(*store);
}

TEST(PostgresStoreUpgrade, FailedUpgradeFromVersion3ChangesNothing) {
  ExpectFailedPostgresUpgradeChangesNothing(
      "version3_postgres.sql.gz", "activation", "3",
      "SELECT count(*) FROM information_schema.tables WHERE table_name = 'entitlement'");
}

// The PostgreSQL fixture of the version, loaded and opened: now version 7, its receipts, licences,
// links and seats as they were; null, with a failure, when it does not open.
std::unique_ptr<ReceiptStore> UpgradedPostgresKeepingSeats(const TestDatabase& database,
                                                           const std::string& fixture,
                                                           const std::string& version) {
  return UpgradedPostgresKeeping(database, fixture, version, [&database] {
    return RowsLicencesAndLinks(database) + PostgresRows(database.name(), kActivationRows);
  });
}

TEST(PostgresStoreUpgrade, Version4DatabaseKeepsItsSeatsAndMarksTheRenewedOne) {
  TestDatabase database;
  const std::unique_ptr<ReceiptStore> store =
      UpgradedPostgresKeepingSeats(database, "version4_postgres.sql.gz", "4");
  ASSERT_NE(store, nullptr);
  const std::string seats = PostgresRows(database.name(), kActivationRows);
  EXPECT_NE(seats.find("1|1|7|4|"), std::string::npos) << seats;
  EXPECT_EQ(PostgresRows(database.name(), kDriftMarks), kOnlyTheFirstMarked);
  ExpectDriftedSeatMarked(*store);
  ExpectCustomerAddedEmpty(*store);
}

TEST(PostgresStoreUpgrade, Version5DatabaseNumbersItsSeatsWithinEachEntitlement) {
  TestDatabase database;
  const std::unique_ptr<ReceiptStore> store =
      UpgradedPostgresKeepingSeats(database, "version5_postgres.sql.gz", "5");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(PostgresRows(database.name(), kSeatNumbers), kVersion5SeatNumbers);
  ExpectSeatsNumbered(*store);
  EXPECT_EQ(PostgresRows(database.name(), kVersion5Held), kVersion5HeldCounts);
  EXPECT_EQ(PostgresRows(database.name(),
                         "SELECT count(*) FROM pg_indexes WHERE indexname LIKE "
                         "'activation_held%'"),
            "6|\n");
  ExpectVersion5SeatsFound(*store);
  ExpectCustomerAddedEmpty(*store);
}

TEST(PostgresStoreUpgrade, Version6DatabaseGivesItsEntitlementsNoRequiredGroups) {
  TestDatabase database;
  const std::unique_ptr<ReceiptStore> store =
      UpgradedPostgresKeeping(database, "version6_postgres.sql.gz", "6", [&database] {
        std::string rows =
            RowsLicencesAndLinks(database) + PostgresRows(database.name(), kActivationRows);
        for (const char* query : kVersion6Rows) rows += PostgresRows(database.name(), query);
        return rows;
      });
  ASSERT_NE(store, nullptr);
  EXPECT_NE(PostgresRows(database.name(), kVersion6Rows[1]).find("|changed|seats|2|3|0|"),
            std::string::npos);
  EXPECT_EQ(PostgresRows(database.name(), kRequiredGroups), kNoneRequired);
  ExpectVersion6EntitlementsWork(*store);
}

}  // namespace
}  // namespace machinedata::store
