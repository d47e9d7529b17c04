// The entitlement store: what is sold comes back as it was given, newest first, filtered and paged;
// the vendor's changes, a key replaced and a seat released; and the seat's transaction step by
// step (a seat taken, the same machine found within the tolerance, its licence renewed, a move
// counted, work that fails left undone, and its history with it). The same cases run against
// every kind of store tests/support/fresh_stores.h makes (the tests named Postgres* beside
// with_postgres.sh).
#include "store/entitlement_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fresh_stores.h"
#include "store/store_dialect.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using machinedata::testing_support::MustRead;

using testing_support::FreshStores;
using testing_support::StoreKind;
using testing_support::StoreName;

// A key's SHA-256 as the store keeps it.
std::string KeyHash(char c) { return std::string(32, c); }

// The entitlement most tests start from, with only the reference differing. Several tests count on
// its numbers: two seats, and features 0b101, which is read back as 5. Tests that need others
// change them before Create.
Entitlement Sold(const std::string& reference) {
  Entitlement entitlement;
  entitlement.product = "Acme Pro";
  entitlement.seats = 2;
  entitlement.features = 0b101;
  entitlement.tolerance = 1;
  entitlement.expires = "2027-12-31";
  entitlement.lifetime_days = 30;
  entitlement.moves_per_year = 3;
  entitlement.reference = reference;
  return entitlement;
}

// Each test runs once for every store kind it is instantiated with, on a store opened fresh in
// SetUp. Sell and TakeSeat build the usual starting state; ids begin at 1 in a fresh store, so the
// tests can name entitlements and activations by number.
class EntitlementStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = stores_.Open();
    ASSERT_NE(store_, nullptr);
    // Works on the database that store_ has opened, so receipts added in a seat's transaction can
    // also be counted through store_.
    entitlements_.emplace(*store_);
  }

  // Sold entitlements with these references, numbered 1, 2, ... in order.
  void Sell(const std::vector<std::string>& references) {
    // The first reference gets the key hash made of 'a' and id 1, the second 'b' and id 2, and so
    // on. A second call in one test would start at 'a' again and be refused as a key already
    // taken.
    char key = 'a';
    for (const std::string& reference : references) {
      Entitlement entitlement = Sold(reference);
      ASSERT_TRUE(entitlements_->Create(entitlement, KeyHash(key++), error_)) << error_;
    }
  }

  // A machine with the line and group hashes takes a seat of the key's entitlement: its receipt,
  // the licence with the serial, the activation; the activation's id, 0 when it failed.
  std::int64_t TakeSeat(const std::string& key_hash, const std::string& line,
                        const MachineGroupHashes& hashes, std::uint32_t serial) {
    Activation activation;
    // WithSeats looks up the entitlement by its key hash and runs the function in one transaction;
    // the function's true keeps the changes and its false undoes them. The state it returns tells
    // about the key, not whether the work succeeded.
    const KeyState state = entitlements_->WithSeats(
        key_hash,
        [&](SeatTransaction& seats) {
          Receipt receipt;
          receipt.client_address = "127.0.0.1";
          receipt.readings = ReadingsOf({line});
          receipt.text = line;
          IssuedLicence licence;
          licence.serial = serial;
          licence.product = "Acme Pro";
          licence.text = "MDL1-" + std::to_string(serial);
          // The receipt has to go in first: AddReceipt fills in its id, and both the licence and
          // the activation refer to it.
          if (!seats.AddReceipt(receipt)) return false;
          licence.receipt_id = receipt.id;
          activation.receipt_id = receipt.id;
          activation.group_hashes = hashes;
          // The && fixes the order: AddLicence writes the new id into activation.licence_id, and
          // only then is the activation stored with it. If the licence fails, no activation is
          // tried.
          return seats.AddLicence(licence, activation.licence_id) &&
                 seats.AddActivation(activation);
        },
        error_);
    EXPECT_EQ(state, KeyState::kCurrent) << error_;
    return activation.id;
  }

  // Members are destroyed in reverse order, so the entitlement store goes before the store it
  // works on, and that one before the object that opened it. Keep the order when adding members.
  FreshStores stores_{GetParam()};
  std::unique_ptr<ReceiptStore> store_;
  std::optional<EntitlementStore> entitlements_;
  std::string error_;
};

// These two kinds are listed outright, so the cases run for them on any machine.
INSTANTIATE_TEST_SUITE_P(Sqlite, EntitlementStoreTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPlainSql), StoreName);
// The kinds come from a call made at start-up, so what runs here depends on whether a server is
// there; the Sqlite cases do not.
INSTANTIATE_TEST_SUITE_P(Postgres, EntitlementStoreTest,
                         ::testing::ValuesIn(testing_support::PostgresWhenRunning()), StoreName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EntitlementStoreTest);

TEST_P(EntitlementStoreTest, KeepsWhatWasSoldAndRefusesAKeyTakenTwice) {
  Entitlement entitlement = Sold("Zamówienie 7");
  ASSERT_TRUE(entitlements_->Create(entitlement, KeyHash('a'), error_)) << error_;
  // Create writes the new id and the time of creation back into the object it was given.
  EXPECT_EQ(entitlement.id, 1);
  EXPECT_EQ(entitlement.created.size(), 20u) << entitlement.created;  // 2027-01-04T14:25:44Z

  std::optional<Entitlement> found = entitlements_->Find(1, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product, "Acme Pro");
  EXPECT_EQ(found->seats, 2);
  // The bits 0b101 given in Sold, read back as a number.
  EXPECT_EQ(found->features, 5u);
  EXPECT_EQ(found->tolerance, 1);
  EXPECT_EQ(found->expires, "2027-12-31");
  EXPECT_EQ(found->lifetime_days, 30);
  EXPECT_EQ(found->moves_per_year, 3);
  EXPECT_EQ(found->reference, "Zamówienie 7");
  EXPECT_EQ(found->created, entitlement.created);
  EXPECT_FALSE(found->suspended);
  EXPECT_EQ(found->seats_used, 0);
  EXPECT_FALSE(entitlements_->Find(2, MustRead()));

  // The second key's hash is the first's: nothing of the second entitlement is kept.
  Entitlement again = Sold("Order 8");
  EXPECT_FALSE(entitlements_->Create(again, KeyHash('a'), error_));
  EXPECT_NE(error_, "");
  // Starts at a value no count can have, so a List that did not set it would show.
  std::int64_t total = -1;
  EXPECT_EQ(entitlements_->List("", 0, 10, total, MustRead()).size(), 1u);
  EXPECT_EQ(total, 1);
}

TEST_P(EntitlementStoreTest, ListsNewestFirstFilteredAndPaged) {
  // The references match the ids: 1, 3 and 5 are "odd", 2 and 4 are "even".
  Sell({"odd", "even", "odd", "even", "odd"});
  // A before_id of 0 means no bound; otherwise only smaller ids are listed. The total counts what
  // reference and before_id leave, before offset and limit cut the page. In the row {"odd", 1, 1,
  // 5, 2, {1}} ids 3 and 1 remain below 5, so the total is 2, and skipping one leaves 1. The last
  // row shows that the reference is compared as a value and not read as SQL.
  const struct {
    const char* reference;
    int offset;
    int limit;
    std::int64_t before_id;
    std::int64_t total;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", 0, 10, 0, 5, {5, 4, 3, 2, 1}},
      {"", 1, 2, 0, 5, {4, 3}},
      {"", 4, 10, 0, 5, {1}},
      {"odd", 0, 10, 0, 3, {5, 3, 1}},
      {"", 0, 10, 4, 3, {3, 2, 1}},
      {"even", 0, 10, 4, 1, {2}},
      {"odd", 1, 1, 5, 2, {1}},
      {"' OR 1=1 --", 0, 10, 0, 0, {}},
  };
  for (const auto& c : cases) {
    std::int64_t total = -1;
    std::vector<std::int64_t> ids;
    for (const Entitlement& entitlement :
         entitlements_->List(c.reference, c.offset, c.limit, total, MustRead(), c.before_id)) {
      ids.push_back(entitlement.id);
    }
    EXPECT_EQ(total, c.total) << c.reference << " " << c.offset << " " << c.before_id;
    EXPECT_EQ(ids, c.ids) << c.reference << " " << c.offset << " " << c.before_id;
  }
}

// A part of the reference, name or e-mail in any case, the wildcards typed taken as they are, and
// each state on its own: suspended before expired, expired before full, full not active.
TEST_P(EntitlementStoreTest, FindsByAPartAndByState) {
  // Ids 1 to 5 in this order. The references differ just enough to tell a literal character from a
  // wildcard, the third row's e-mail is in capitals, and the fifth row is both expired and
  // suspended.
  const struct {
    const char* reference;
    const char* name;
    const char* email;
    const char* expires;
    bool suspended;
  } sold[] = {
      {"ORD-100%", "Zo\xC3\xAB Kowalska", "zoe@example.com", "2099-12-31", false},
      {"ord-1000", "Jan Nowak", "jan_n@shop.pl", "", false},
      {"X_Y", "Anna", "ANNA@EXAMPLE.COM", "2099-12-31", true},
      {"old!", "Piotr", "p@old.pl", "2020-01-01", false},
      {"old", "Ewa", "e@old.pl", "2020-01-01", true},
  };
  char key = 'a';
  for (const auto& s : sold) {
    Entitlement entitlement = Sold(s.reference);
    // With a single seat, one activation is enough to make an entitlement full.
    entitlement.seats = 1;
    entitlement.customer_name = s.name;
    entitlement.customer_email = s.email;
    entitlement.expires = s.expires;
    entitlement.suspended = s.suspended;
    ASSERT_TRUE(entitlements_->Create(entitlement, KeyHash(key++), error_)) << error_;
  }
  // Fills entitlement 2, the one without an expiry date, so it is the only full one.
  ASSERT_EQ(TakeSeat(KeyHash('b'), "line one", {1, 2, 3, 4}, 601), 1);

  using State = EntitlementState;
  // The text is matched as a part, the email as a whole: "anna@example" finds nothing, yet the
  // full address finds row 3 in spite of its capitals. "ORD-100%" finds only 1, where a wildcard
  // would also find "ord-1000", and "d-1_0" would match both if its underscore stood for any
  // character. Entitlement 5 appears under suspended and not under expired, since suspension is
  // looked at first.
  const struct {
    const char* text;
    State state;
    const char* email;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", State::kAny, "", {5, 4, 3, 2, 1}},
      {"ord-100", State::kAny, "", {2, 1}},
      {"ORD-100%", State::kAny, "", {1}},
      {"d-1_0", State::kAny, "", {}},
      {"x_y", State::kAny, "", {3}},
      {"x%", State::kAny, "", {}},
      {"d!", State::kAny, "", {4}},
      {"KOWAL", State::kAny, "", {1}},
      {"example.COM", State::kAny, "", {3, 1}},
      {"_n@", State::kAny, "", {2}},
      {"' OR 1=1 --", State::kAny, "", {}},
      {"", State::kActive, "", {1}},
      {"", State::kFull, "", {2}},
      {"", State::kSuspended, "", {5, 3}},
      {"", State::kExpired, "", {4}},
      {"ord", State::kFull, "", {2}},
      {"old", State::kExpired, "", {4}},
      {"", State::kAny, "anna@example.com", {3}},
      {"", State::kAny, "anna@example", {}},
      {"", State::kAny, "e@old.pl", {5}},
  };
  for (const auto& c : cases) {
    EntitlementFilter filter;
    filter.text = c.text;
    filter.state = c.state;
    filter.customer_email = c.email;
    std::int64_t total = -1;
    std::vector<std::int64_t> ids;
    for (const Entitlement& entitlement : entitlements_->List(filter, 0, 10, total, MustRead())) {
      ids.push_back(entitlement.id);
      if (c.state != State::kAny) {
        // The list's filter and StateOf reach the state separately, so this checks that they
        // agree. The first ten characters of the time are the day, the form in which expiry dates
        // are kept.
        EXPECT_EQ(StateOf(entitlement, UtcNow().substr(0, 10)), c.state);
      }
    }
    EXPECT_EQ(ids, c.ids) << c.text << " " << static_cast<int>(c.state) << " " << c.email;
    EXPECT_EQ(total, static_cast<std::int64_t>(c.ids.size())) << c.text;
  }
}

// The activations a day counted in one read: days outside the window left out, the seats used
// against the seats of one entitlement or of all.
TEST_P(EntitlementStoreTest, CountsActivationsADay) {
  // Five, two and three seats for entitlements 1, 2 and 3. The second gets no activation and shows
  // that its seats still count in the total for all.
  Entitlement five = Sold("five");
  five.seats = 5;
  ASSERT_TRUE(entitlements_->Create(five, KeyHash('a'), error_)) << error_;
  Entitlement two = Sold("two");
  ASSERT_TRUE(entitlements_->Create(two, KeyHash('b'), error_)) << error_;
  Entitlement three = Sold("three");
  three.seats = 3;
  ASSERT_TRUE(entitlements_->Create(three, KeyHash('c'), error_)) << error_;
  // The rows become activations 1 to 6. With a window of 90 days, 89 days ago is its first day and
  // 95 days ago falls outside it.
  const struct {
    const char* key;
    int days_ago;
  } taken[] = {{"a", 0}, {"a", 0}, {"a", 2}, {"a", 95}, {"c", 2}, {"c", 89}};
  // Used for the line, all four group hashes and the licence, so no two rows look like the same
  // machine.
  std::uint32_t serial = 700;
  for (const auto& t : taken) {
    const std::int64_t id = TakeSeat(KeyHash(t.key[0]), "line " + std::to_string(serial),
                                     {serial, serial, serial, serial}, serial);
    ++serial;
    ASSERT_NE(id, 0);
    // The activations are taken now, so their times are moved back directly in the table, through
    // the SQL session of whichever store kind is running.
    ASSERT_TRUE(store_->dialect().WithSession(
        [&](SqlSession& session, std::string& why) {
          if (session.Run("UPDATE activation SET activated_at = $1 WHERE id = $2",
                          SqlParameters().Text(UtcDaysAgo(t.days_ago)).Integer(id))) {
            return true;
          }
          why = session.Error();
          return false;
        },
        error_))
        << error_;
  }
  // Activation 4 is the one from 95 days ago. Releasing it leaves entitlement 1 with three of its
  // four seats in use.
  ASSERT_TRUE(entitlements_->Release(1, 4, kReleasedByVendor, error_)) << error_;
  const std::string today = UtcDaysAgo(0).substr(0, 10);
  const std::string two_ago = UtcDaysAgo(2).substr(0, 10);
  // Today is one of the 90 days, so the window starts 89 days back and not 90.
  const std::string first = UtcDaysAgo(89).substr(0, 10);
  using Days = std::vector<std::pair<std::string, std::int64_t>>;

  ActivationPicture one = entitlements_->Picture(1, 90, MustRead());
  EXPECT_EQ(one.first_day, first);
  EXPECT_EQ(one.days, 90);
  // Days without an activation have no entry, and the entries run from the oldest to the newest.
  EXPECT_EQ(one.per_day, (Days{{two_ago, 1}, {today, 2}}));
  EXPECT_EQ(one.seats_used, 3);
  EXPECT_EQ(one.seats, 5);

  // An id of 0 stands for all entitlements: one activation of the third on the first day, one each
  // of the first and third two days ago, and two of the first today. The seats in use are 3 + 0 +
  // 2.
  ActivationPicture all = entitlements_->Picture(0, 90, MustRead());
  EXPECT_EQ(all.per_day, (Days{{first, 1}, {two_ago, 2}, {today, 2}}));
  EXPECT_EQ(all.seats_used, 5);
  EXPECT_EQ(all.seats, 5 + 2 + 3);
}

TEST_P(EntitlementStoreTest, UpdatesOnlyTheVendorsFieldsOfAnEntitlementThatIsThere) {
  Sell({"Order 7"});
  // Built with another reference, and given another product below, so that the test can see that
  // neither of the two is written.
  Entitlement changed = Sold("Order 9");
  changed.id = 1;
  changed.product = "Other";
  changed.seats = 5;
  changed.expires = "2028-01-31";
  changed.features = 9;
  changed.suspended = true;
  changed.customer_name = "Zo\xC3\xAB";
  changed.customer_email = "zoe@example.com";
  // Update reports the seats in use here; -1 shows whether it was set.
  int seats_in_use = -1;
  ASSERT_TRUE(entitlements_->Update(changed, seats_in_use, error_)) << error_;
  EXPECT_EQ(seats_in_use, 0);
  std::optional<Entitlement> found = entitlements_->Find(1, MustRead());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->seats, 5);
  EXPECT_EQ(found->expires, "2028-01-31");
  EXPECT_EQ(found->features, 9u);
  EXPECT_TRUE(found->suspended);
  EXPECT_EQ(found->customer_name, "Zo\xC3\xAB");
  EXPECT_EQ(found->customer_email, "zoe@example.com");
  // Product and reference keep what was sold, although the object passed to Update held other
  // values.
  EXPECT_EQ(found->product, "Acme Pro");
  EXPECT_EQ(found->reference, "Order 7");

  // An id that does not exist must make Update fail, not create an entitlement; the Find
  // afterwards checks that.
  changed.id = 2;
  EXPECT_FALSE(entitlements_->Update(changed, seats_in_use, error_));
  EXPECT_FALSE(entitlements_->Find(2, MustRead()));
}

// The seats never go below the machines holding one: checked with the entitlement locked, nothing
// written then; as many seats as in use, and any other change of a fuller one, still are.
TEST_P(EntitlementStoreTest, SeatsNeverGoBelowTheSeatsInUse) {
  Sell({"Order 7"});
  ASSERT_EQ(TakeSeat(KeyHash('a'), "line one", {1, 2, 3, 4}, 601), 1);
  ASSERT_EQ(TakeSeat(KeyHash('a'), "line two", {5, 6, 7, 8}, 602), 2);
  // Starts from the stored entitlement, so the loop changes nothing but the seats and the
  // suspension.
  Entitlement changed = *entitlements_->Find(1, MustRead());
  const int sold = changed.seats;
  // The cases build on one another, with two seats in use throughout. One seat is refused, and the
  // suspension sent along with it is dropped too, so the 2 seats sold remain. Two, exactly the
  // number in use, is written, and so is five.
  const struct {
    int seats;
    bool suspended;
    bool written;
    int stored;
  } kCases[] = {{1, true, false, sold}, {2, false, true, 2}, {5, false, true, 5}};
  for (const auto& c : kCases) {
    changed.seats = c.seats;
    changed.suspended = c.suspended;
    int seats_in_use = -1;
    EXPECT_EQ(entitlements_->Update(changed, seats_in_use, error_), c.written) << c.seats;
    // The number in use is reported for a refused change as well, so a caller can say why it was
    // refused.
    EXPECT_EQ(seats_in_use, 2) << c.seats;
    const std::optional<Entitlement> found = entitlements_->Find(1, MustRead());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->seats, c.stored);
    EXPECT_FALSE(found->suspended) << "a refused change writes nothing";
  }
}

TEST_P(EntitlementStoreTest, AReplacedKeyIsKnownAsReplacedAndOpensNoSeats) {
  Sell({"Order 7"});
  // Tries to open the seats with a key and tells through worked whether the function ran and saw
  // entitlement 1. It is cleared first, so an earlier success cannot be mistaken for this one.
  const auto state_of = [&](char key, bool& worked) {
    worked = false;
    return entitlements_->WithSeats(
        KeyHash(key),
        [&](SeatTransaction& seats) {
          worked = seats.entitlement().id == 1;
          return true;
        },
        error_);
  };
  bool worked = false;
  EXPECT_EQ(state_of('a', worked), KeyState::kCurrent);
  EXPECT_TRUE(worked);
  ASSERT_TRUE(entitlements_->ReplaceKey(1, KeyHash('b'), error_)) << error_;
  // A second replacement shows that 'a' is still remembered as replaced, and not only the key
  // before the current one.
  ASSERT_TRUE(entitlements_->ReplaceKey(1, KeyHash('c'), error_)) << error_;
  // 'd' was never given to an entitlement, so it must be unknown, which a caller can tell apart
  // from a key that was replaced.
  const struct {
    char key;
    KeyState state;
  } cases[] = {{'a', KeyState::kReplaced},
               {'b', KeyState::kReplaced},
               {'c', KeyState::kCurrent},
               {'d', KeyState::kUnknown}};
  for (const auto& c : cases) {
    EXPECT_EQ(state_of(c.key, worked), c.state) << c.key;
    EXPECT_EQ(worked, c.state == KeyState::kCurrent) << c.key;
  }
}

const char kLine[] = "00-1A-2B-00-00-01|0|2|586|6|10|601|1|2|1001|10.0.0.1|10.0.0.254";

TEST_P(EntitlementStoreTest, ASeatTakenIsFoundAgainWithinTheTolerance) {
  Sell({"Order 7", "Order 8"});
  ASSERT_EQ(TakeSeat(KeyHash('a'), kLine, {11, 22, 33, 44}, 501), 1);
  const std::vector<Activation> activations = entitlements_->Activations(1, MustRead());
  ASSERT_EQ(activations.size(), 1u);
  // TakeSeat puts the line only into the receipt, so finding it here shows that the activation is
  // read together with its receipt. The serial comes from the licence in the same way.
  EXPECT_EQ(activations[0].line, kLine);
  EXPECT_EQ(activations[0].licence.serial, 501u);
  EXPECT_EQ(activations[0].group_hashes, (MachineGroupHashes{11, 22, 33, 44}));
  EXPECT_EQ(activations[0].released_at, "");
  EXPECT_EQ(entitlements_->Find(1, MustRead())->seats_used, 1);
  // The seat belongs to the first entitlement alone; the second, sold beside it, must still show
  // none in use.
  EXPECT_EQ(entitlements_->Find(2, MustRead())->seats_used, 0);

  // Within the tolerance of differing groups, and beyond it.
  const struct {
    // A machine is the same when at most tolerance of its four hashes differ. {11, 22, 88, 99}
    // differs in two, so it is refused at 1 and found at 2; {77, 66, 88, 99} differs in all four
    // and is refused even at 3. The tolerance comes from the row, not from the 1 stored in the
    // entitlement.
    MachineGroupHashes hashes;
    int tolerance;
    std::int64_t same;  // 0: none
  } cases[] = {{{11, 22, 33, 44}, 0, 1}, {{11, 22, 33, 99}, 1, 1}, {{11, 22, 88, 99}, 1, 0},
               {{11, 22, 88, 99}, 2, 1}, {{77, 66, 88, 99}, 3, 0}, {{11, 22, 33, 99}, 0, 0}};
  EXPECT_EQ(entitlements_->WithSeats(
                KeyHash('a'),
                [&](SeatTransaction& seats) {
                  std::int64_t holder = 0;
                  EXPECT_TRUE(seats.FindHeldSeat(1, holder));
                  EXPECT_EQ(holder, 1);
                  EXPECT_EQ(seats.entitlement().seats_used, 1);
                  for (const auto& c : cases) {
                    std::optional<Activation> same;
                    // EXPECT is needed here: an ASSERT returns without a value and would not
                    // compile in a function that returns bool. Finding no machine is still a
                    // success of the call, shown by an empty same.
                    EXPECT_TRUE(seats.FindSameMachine(c.hashes, c.tolerance, 0, same));
                    EXPECT_EQ(same ? same->id : 0, c.same) << c.hashes[2] << " " << c.tolerance;
                  }
                  return true;
                },
                error_),
            KeyState::kCurrent);
}

TEST_P(EntitlementStoreTest, ASeatsLicenceIsRenewedAndTheSeatReleasedOnceForTheVendor) {
  Sell({"Order 7", "Order 8"});
  ASSERT_EQ(TakeSeat(KeyHash('a'), kLine, {11, 22, 33, 44}, 501), 1);
  std::int64_t renewed = 0;
  // A copy of the stored licence, which keeps its receipt id, so the renewed one still leads to
  // the same receipt and line.
  IssuedLicence licence = entitlements_->Activations(1, MustRead()).at(0).licence;
  licence.serial = 502;
  EXPECT_EQ(entitlements_->WithSeats(
                KeyHash('a'),
                [&](SeatTransaction& seats) {
                  // AddLicence stores a second licence and puts its id into renewed, and
                  // RenewLicence then points activation 1 at it. The order matters, as the id is
                  // not known before.
                  return seats.AddLicence(licence, renewed) && seats.RenewLicence(1, renewed);
                },
                error_),
            KeyState::kCurrent);
  std::vector<Activation> activations = entitlements_->Activations(1, MustRead());
  // Still one activation: a renewal changes the licence of the seat and takes no second one.
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].licence.serial, 502u);
  EXPECT_EQ(activations[0].licence_id, renewed);
  EXPECT_EQ(activations[0].line, kLine);

  // Not the other entitlement's seat to release; once for the vendor, then no more.
  EXPECT_FALSE(entitlements_->Release(2, 1, kReleasedByVendor, error_));
  EXPECT_TRUE(entitlements_->Release(1, 1, kReleasedByVendor, error_)) << error_;
  EXPECT_FALSE(entitlements_->Release(1, 1, kReleasedByVendor, error_));
  activations = entitlements_->Activations(1, MustRead());
  // A released seat stays in the list with who released it and when; it only stops counting as
  // used.
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].released_by, "vendor");
  EXPECT_EQ(activations[0].released_at.size(), 20u);
  EXPECT_EQ(entitlements_->Find(1, MustRead())->seats_used, 0);
}

TEST_P(EntitlementStoreTest, AMoveIsCountedAndWorkThatFailsLeavesNothing) {
  Sell({"Order 7"});
  ASSERT_EQ(TakeSeat(KeyHash('a'), "line one", {1, 2, 3, 4}, 601), 1);
  // Both start at values the last transaction cannot give, so a function that did not run would be
  // noticed.
  int moves = -1;
  std::size_t active = 99;
  // Moved: released by the move, and a second release of it refused in the same transaction.
  EXPECT_EQ(entitlements_->WithSeats(
                KeyHash('a'),
                [&](SeatTransaction& seats) {
                  int before = -1;
                  EXPECT_TRUE(seats.CountMovesInLastYear(before));
                  EXPECT_EQ(before, 0);
                  EXPECT_EQ(seats.entitlement().seats_used, 1);
                  // True only if the first release works and the second is refused, so the
                  // transaction is kept only in that case.
                  return seats.Release(1, kReleasedByMove) && !seats.Release(1, kReleasedByMove);
                },
                error_),
            KeyState::kCurrent);
  // Work that returns false: its receipt, licence and activation are all rolled back.
  EXPECT_EQ(entitlements_->WithSeats(
                KeyHash('a'),
                [&](SeatTransaction& seats) {
                  // All three steps succeed here, so the rollback is due to the returned false
                  // alone and not to a failed write.
                  Receipt receipt;
                  receipt.readings = ReadingsOf({"line two"});
                  EXPECT_TRUE(seats.AddReceipt(receipt));
                  Activation activation;
                  activation.receipt_id = receipt.id;
                  IssuedLicence licence;
                  licence.receipt_id = receipt.id;
                  EXPECT_TRUE(seats.AddLicence(licence, activation.licence_id));
                  EXPECT_TRUE(seats.AddActivation(activation));
                  return false;
                },
                error_),
            KeyState::kCurrent);
  // A third transaction, because the effect of the first two can be seen only after they have
  // ended: one move counted, and no seat in use.
  EXPECT_EQ(entitlements_->WithSeats(
                KeyHash('a'),
                [&](SeatTransaction& seats) {
                  EXPECT_TRUE(seats.CountMovesInLastYear(moves));
                  active = static_cast<std::size_t>(seats.entitlement().seats_used);
                  return true;
                },
                error_),
            KeyState::kCurrent);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(active, 0u);
  const std::vector<Activation> activations = entitlements_->Activations(1, MustRead());
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].released_by, "move");
  std::int64_t receipts = -1;
  store_->List({}, 0, 10, receipts, MustRead());
  // Read through the receipt store: only the receipt of "line one" is left, as the one for "line
  // two" went with its transaction.
  EXPECT_EQ(receipts, 1);
  // The history went with its changes: the seat taken and moved, not the one rolled back, and
  // the double release recorded once.
  std::vector<std::string> kinds;
  for (const EntitlementEvent& event : entitlements_->History(1, 0, 10, MustRead()).events) {
    kinds.push_back(event.kind + " " + std::to_string(event.seat_number));
  }
  // Newest first. Making the entitlement concerns no seat, so its number is 0. The refused second
  // release adds no other "moved", and the undone activation no "seat_taken".
  EXPECT_EQ(kinds, (std::vector<std::string>{"moved 1", "seat_taken 1", "made 0"}));
}

}  // namespace
}  // namespace machinedata::store
