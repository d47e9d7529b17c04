// The entitlements: made, found, listed, changed, their keys replaced and seats released, and the
// seat's transaction begun with the key looked up and the entitlement's row locked.
#include "store/entitlement_store.h"

#include "licence/feature_list.h"
#include "store/entitlement_rows.h"
#include "store/receipt_rows.h"
#include "store/store_dialect.h"

namespace machinedata::store {
namespace {

// Runs the statements in one write transaction, committed when they return true; false with the
// reason otherwise.
bool InOneTransaction(StoreDialect& dialect,
                      const std::function<bool(SqlSession& session)>& statements,
                      std::string& error) {
  // On PostgreSQL the pool runs the work once more when the connection was lost, so the statements
  // may run twice and must bear starting over.
  return dialect.WithSession(
      [&](SqlSession& session, std::string& why) {
        if (!session.Run(dialect.BeginWrite())) return RollBack(session, why, session.Error());
        if (!statements(session)) {
          // A statement can succeed and still not do what was wanted, like an UPDATE that finds no
          // row. The session then has no error, and why is passed on as it stands.
          return RollBack(session, why, session.Error().empty() ? why : session.Error());
        }
        if (!session.Run("COMMIT")) return RollBack(session, why, session.Error());
        return true;
      },
      error);
}

// Reads rows into a list made afresh at each try of the statements; empty when the read fails.
template <typename Row>
std::vector<Row> ReadRows(
    StoreDialect& dialect,
    const std::function<bool(SqlSession& session, std::vector<Row>& rows)>& select,
    std::string& error) {
  std::vector<Row> rows;
  const bool read = ReadStatements(
      dialect,
      [&](SqlSession& session) {
        rows.clear();
        return select(session, rows);
      },
      error);
  if (!read) rows.clear();
  return rows;
}

// A field's change, or none when it is the same.
void AddChange(const char* field, const std::string& before, const std::string& after,
               std::vector<EntitlementEvent>& changes) {
  if (before == after) return;
  EntitlementEvent& change = changes.emplace_back();
  change.kind = kEventChanged;
  change.field = field;
  change.old_value = before;
  change.new_value = after;
}

// What the vendor changed from before to after, each field by its JSON name, a suspension as its
// own kind.
std::vector<EntitlementEvent> ChangesOf(const Entitlement& before, const Entitlement& after) {
  std::vector<EntitlementEvent> changes;
  AddChange("seats", std::to_string(before.seats), std::to_string(after.seats), changes);
  AddChange("moves", std::to_string(before.moves_per_year), std::to_string(after.moves_per_year),
            changes);
  AddChange("expires", before.expires, after.expires, changes);
  AddChange("features", FeatureList(before.features), FeatureList(after.features), changes);
  AddChange("customer_name", before.customer_name, after.customer_name, changes);
  AddChange("customer_email", before.customer_email, after.customer_email, changes);
  if (before.suspended != after.suspended) {
    changes.emplace_back().kind = after.suspended ? kEventSuspended : kEventResumed;
  }
  for (EntitlementEvent& change : changes) change.entitlement_id = after.id;
  return changes;
}

}  // namespace

EntitlementStore::EntitlementStore(ReceiptStore& store, std::string client_address)
    : dialect_(store.dialect()),
      client_address_(std::move(client_address)),
      row_writes_(store.row_writes()) {}

bool EntitlementStore::Record(SqlSession& session, std::int64_t entitlement_id, const char* kind) {
  EntitlementEvent event;
  event.entitlement_id = entitlement_id;
  event.kind = kind;
  event.client_address = client_address_;
  return InsertEvent(session, event);
}

// Its required groups, which never change, are the made row's field when it has any.
bool EntitlementStore::Create(Entitlement& entitlement, const std::string& key_hash,
                              std::string& error) {
  entitlement.created = UtcNow();
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        if (!InsertEntitlement(session, entitlement) ||
            !InsertKey(session, entitlement.id, key_hash)) {
          return false;
        }
        EntitlementEvent made;
        made.entitlement_id = entitlement.id;
        made.kind = kEventMade;
        made.client_address = client_address_;
        if (entitlement.required_groups != 0) {
          made.field = "required_groups";
          made.new_value = GroupKeyList(entitlement.required_groups);
        }
        return InsertEvent(session, made);
      },
      error);
}

std::optional<Entitlement> EntitlementStore::Find(std::int64_t id, std::string& error) {
  std::vector<Entitlement> found = ReadRows<Entitlement>(
      dialect_,
      [&](SqlSession& session, std::vector<Entitlement>& rows) {
        return SelectEntitlements(session, "WHERE id = $1", SqlParameters().Integer(id), rows);
      },
      error);
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

std::vector<Entitlement> EntitlementStore::List(const std::string& reference, int offset, int limit,
                                                std::int64_t& total, std::string& error,
                                                std::int64_t before_id) {
  EntitlementFilter filter;
  filter.reference = reference;
  filter.before_id = before_id;
  return List(filter, offset, limit, total, error);
}

namespace {

// The seats an entitlement's machines hold, inside a statement on the entitlement table.
constexpr char kSeatsHeld[] =
    "(SELECT count(*) FROM activation WHERE activation.entitlement_id = entitlement.id AND "
    "activation.released_at IS NULL)";

// ASCII letters made small, the others kept.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A LIKE pattern matching the text anywhere, its own "%", "_" and "!" taken as they are.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (const char c : AsciiLower(text)) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += c;
  }
  return pattern + "%";
}

// The filter's condition on the entitlement table, its parameters $1 to $6.
std::string FilterCondition() {
  const std::string held = kSeatsHeld;
  return "WHERE ($1 = '' OR reference = $1) AND ($2 = 0 OR id < $2) AND ($3 = '%%' OR "
         "lower(reference) LIKE $3 ESCAPE '!' OR lower(customer_name) LIKE $3 ESCAPE '!' OR "
         "lower(customer_email) LIKE $3 ESCAPE '!') AND ($4 = '' OR lower(customer_email) = $4) "
         "AND ($5 = 0 OR ($5 = 2 AND suspended = 1) OR ($5 = 3 AND suspended = 0 AND expires <> "
         "'' AND expires < $6) OR (suspended = 0 AND (expires = '' OR expires >= $6) AND (($5 = 1 "
         "AND " +
         held + " < seats) OR ($5 = 4 AND " + held + " >= seats)))) ";
}

SqlParameters FilterParameters(const EntitlementFilter& filter) {
  return SqlParameters()
      .Text(filter.reference)
      .Integer(filter.before_id)
      .Text(ContainsPattern(filter.text))
      .Text(AsciiLower(filter.customer_email))
      .Integer(static_cast<int>(filter.state))
      .Text(UtcNow().substr(0, 10));
}

}  // namespace

std::vector<Entitlement> EntitlementStore::List(const EntitlementFilter& filter, int offset,
                                                int limit, std::int64_t& total,
                                                std::string& error) {
  std::vector<Entitlement> found;
  total = 0;
  const bool read = ReadStatements(
      dialect_,
      [&](SqlSession& session) {
        found.clear();
        const std::string condition = FilterCondition();
        const SqlParameters parameters = FilterParameters(filter);
        SqlParameters page = parameters;
        page.Integer(limit).Integer(offset);
        return SelectInteger(session, "SELECT count(*) FROM entitlement " + condition, parameters,
                             total) &&
               SelectEntitlements(session, condition + "ORDER BY id DESC LIMIT $7 OFFSET $8", page,
                                  found);
      },
      error);
  if (!read) {
    found.clear();
    total = 0;
  }
  return found;
}

// One grouped read of at most days rows: the day is the first ten characters of the time.
ActivationPicture EntitlementStore::Picture(std::int64_t entitlement_id, int days,
                                            std::string& error) {
  ActivationPicture picture;
  picture.days = days;
  picture.first_day = UtcDaysAgo(days - 1).substr(0, 10);
  const bool read = ReadStatements(
      dialect_,
      [&](SqlSession& session) {
        picture.per_day.clear();
        const SqlParameters of = SqlParameters().Integer(entitlement_id);
        SqlRows rows;
        if (!session.Run(
                "SELECT substr(activated_at, 1, 10) AS day, count(*) FROM activation "
                "WHERE ($1 = 0 OR entitlement_id = $1) AND activated_at >= $2 GROUP BY "
                "day ORDER BY day LIMIT $3",
                SqlParameters().Integer(entitlement_id).Text(picture.first_day).Integer(days),
                &rows)) {
          return false;
        }
        for (int row = 0; row < rows.size(); ++row) {
          picture.per_day.emplace_back(rows.Bytes(row, 0), rows.Integer(row, 1));
        }
        return SelectInteger(session,
                             "SELECT count(*) FROM activation WHERE ($1 = 0 OR entitlement_id = "
                             "$1) AND released_at IS NULL",
                             of, picture.seats_used) &&
               SelectInteger(session,
                             "SELECT CAST(coalesce(sum(seats), 0) AS BIGINT) FROM entitlement "
                             "WHERE $1 = 0 OR "
                             "id = $1",
                             of, picture.seats);
      },
      error);
  if (!read) {
    picture.per_day.clear();
    picture.seats_used = picture.seats = 0;
  }
  return picture;
}

std::vector<EntitlementKeyRecord> EntitlementStore::Keys(std::int64_t entitlement_id,
                                                         std::string& error) {
  return ReadRows<EntitlementKeyRecord>(
      dialect_,
      [&](SqlSession& session, std::vector<EntitlementKeyRecord>& found) {
        SqlRows rows;
        if (!session.Run("SELECT created, replaced FROM entitlement_key WHERE entitlement_id = $1 "
                         "ORDER BY created, replaced",
                         SqlParameters().Integer(entitlement_id), &rows)) {
          return false;
        }
        for (int row = 0; row < rows.size(); ++row) {
          found.push_back({rows.Bytes(row, 0), rows.Bytes(row, 1)});
        }
        return true;
      },
      error);
}

EntitlementHistoryPage EntitlementStore::History(std::int64_t entitlement_id,
                                                 std::int64_t before_id, int limit,
                                                 std::string& error) {
  EntitlementHistoryPage page;
  if (!ReadStatements(
          dialect_,
          [&](SqlSession& session) {
            return SelectHistory(session, entitlement_id, before_id, limit + 1, page.events);
          },
          error)) {
    return {};
  }
  if (static_cast<int>(page.events.size()) > limit) {
    page.events.resize(limit);
    page.older = page.events.back().id;
  }
  return page;
}

std::vector<Activation> EntitlementStore::Activations(std::int64_t entitlement_id,
                                                      std::string& error) {
  return ReadRows<Activation>(
      dialect_,
      [&](SqlSession& session, std::vector<Activation>& found) {
        return SelectActivations(session, kOfEntitlement, SqlParameters().Integer(entitlement_id),
                                 found);
      },
      error);
}

std::vector<Activation> EntitlementStore::Activations(std::int64_t entitlement_id, int offset,
                                                      int limit, std::int64_t after_id,
                                                      std::string& error) {
  return ReadRows<Activation>(
      dialect_,
      [&](SqlSession& session, std::vector<Activation>& found) {
        return SelectActivations(
            session, std::string(kOfEntitlement) + "AND activation.id > $2 ",
            SqlParameters().Integer(entitlement_id).Integer(after_id), found,
            " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset));
      },
      error);
}

std::int64_t EntitlementStore::CountActivations(std::int64_t entitlement_id, std::string& error) {
  std::int64_t count = 0;
  const bool read = ReadStatements(
      dialect_,
      [&](SqlSession& session) {
        return SelectInteger(session, "SELECT count(*) FROM activation WHERE entitlement_id = $1",
                             SqlParameters().Integer(entitlement_id), count);
      },
      error);
  return read ? count : -1;
}

bool EntitlementStore::Update(const Entitlement& entitlement, int& seats_in_use,
                              std::string& error) {
  seats_in_use = 0;
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        const SqlParameters id = SqlParameters().Integer(entitlement.id);
        std::vector<Entitlement> now;
        if (!session.Run(
                std::string("SELECT id FROM entitlement WHERE id = $1") + dialect_.ForUpdate(),
                id) ||
            !SelectEntitlements(session, "WHERE id = $1", id, now) || now.size() != 1) {
          return false;
        }
        seats_in_use = now.front().seats_used;
        if (entitlement.seats != now.front().seats && seats_in_use > entitlement.seats) {
          return false;
        }
        std::int64_t changed = 0;
        return session.Update(
                   "UPDATE entitlement SET seats = $1, expires = $2, features = $3, "
                   "suspended = $4, moves_per_year = $5, customer_name = $6, customer_email = $7 "
                   "WHERE id = $8",
                   SqlParameters()
                       .Integer(entitlement.seats)
                       .Text(entitlement.expires)
                       .Integer(entitlement.features)
                       .Integer(entitlement.suspended ? 1 : 0)
                       .Integer(entitlement.moves_per_year)
                       .Text(entitlement.customer_name)
                       .Text(entitlement.customer_email)
                       .Integer(entitlement.id),
                   changed) &&
               changed == 1 && RecordChanges(session, ChangesOf(now.front(), entitlement));
      },
      error);
}

bool EntitlementStore::RecordChanges(SqlSession& session, std::vector<EntitlementEvent> changes) {
  for (EntitlementEvent& change : changes) {
    change.client_address = client_address_;
    if (!InsertEvent(session, change)) return false;
  }
  return true;
}

bool EntitlementStore::ReplaceKey(std::int64_t entitlement_id, const std::string& key_hash,
                                  std::string& error) {
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        return session.Run(
                   "UPDATE entitlement_key SET replaced = $1 WHERE entitlement_id = $2 "
                   "AND replaced IS NULL",
                   SqlParameters().Text(UtcNow()).Integer(entitlement_id)) &&
               InsertKey(session, entitlement_id, key_hash) &&
               Record(session, entitlement_id, kEventKeyReplaced);
      },
      error);
}

bool EntitlementStore::Release(std::int64_t entitlement_id, std::int64_t activation_id,
                               const std::string& by, std::string& error) {
  Entitlement entitlement;
  entitlement.id = entitlement_id;
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        return SeatTransaction(session, entitlement, client_address_).Release(activation_id, by);
      },
      error);
}

namespace {

constexpr char kKeyQuery[] =
    "SELECT entitlement_id, replaced FROM entitlement_key WHERE key_hash = $1";

// The key's state as the session reads it, and its entitlement's id; false when the store fails.
bool ReadKey(SqlSession& session, const std::string& key_hash, KeyState& state,
             std::int64_t& entitlement_id) {
  SqlRows key;
  if (!session.Run(kKeyQuery, SqlParameters().Bytes(key_hash), &key)) return false;
  state = key.size() != 1           ? KeyState::kUnknown
          : key.Bytes(0, 1).empty() ? KeyState::kCurrent
                                    : KeyState::kReplaced;
  entitlement_id = state == KeyState::kUnknown ? 0 : key.Integer(0, 0);
  return true;
}

}  // namespace

// In the session's transaction: the key's entitlement, its row locked when it is a write
// transaction. False when the store fails.
bool EntitlementStore::FindByKey(SqlSession& session, const std::string& key_hash, bool locked,
                                 KeyState& state, std::vector<Entitlement>& found) {
  std::int64_t entitlement_id = 0;
  if (!ReadKey(session, key_hash, state, entitlement_id)) return false;
  if (state != KeyState::kCurrent) return true;
  return SelectEntitlements(session,
                            std::string("WHERE id = $1") + (locked ? dialect_.ForUpdate() : ""),
                            SqlParameters().Integer(entitlement_id), found) &&
         found.size() == 1;
}

// A wrong key costs one read of the key's index, outside any write transaction, so that guessing
// holds no lock others wait for; a current key is read again inside the seat's transaction, where
// it may have been replaced meanwhile.
// A seat's work waiting in its entitlement's queue, and what the batch that ran it found.
struct EntitlementStore::SeatWrite : QueuedWrite {
  const std::string* key_hash = nullptr;
  const SeatWork* work = nullptr;
  const SeatWork* before_lock = nullptr;
  const std::string* client_address = nullptr;
  KeyState state = KeyState::kUnknown;
  std::string error;
};

KeyState EntitlementStore::WithSeats(const std::string& key_hash, const SeatWork& work,
                                     std::string& error, const SeatWork& before_lock) {
  KeyState state = KeyState::kUnknown;
  std::int64_t entitlement_id = 0;
  if (!ReadStatements(
          dialect_,
          [&](SqlSession& session) { return ReadKey(session, key_hash, state, entitlement_id); },
          error)) {
    return KeyState::kStoreAway;
  }
  if (state != KeyState::kCurrent) return state;
  SeatWrite write;
  write.key_hash = &key_hash;
  write.work = &work;
  write.before_lock = &before_lock;
  write.client_address = &client_address_;
  // Where a write transaction locks the whole store, every seat write waits for the one before it
  // anyway: one transaction for those that came together saves the commits in between. Where it
  // locks the entitlement's row, the receipts and licences written before the lock are written
  // at once by transactions of their own, and the seats of other entitlements too.
  if (*dialect_.ForUpdate() != '\0') {
    WriteSeats({&write});
  } else {
    row_writes_.Write("seats", write,
                      [this](const WriteQueue::Batch& batch) { WriteSeats(batch); });
  }
  error = write.error;
  return write.state;
}

// The batch in one write transaction, each work in a savepoint: kept when it returns true, undone
// when not. When the transaction fails, every work of it is told the store failed.
void EntitlementStore::WriteSeats(const std::vector<QueuedWrite*>& batch) {
  std::string error;
  const bool committed = dialect_.WithSession(
      [&](SqlSession& session, std::string& why) {
        if (!session.Run(dialect_.BeginWrite())) return RollBack(session, why, session.Error());
        // A work alone needs no savepoint: when it keeps nothing, nothing is committed.
        if (batch.size() == 1) {
          if (WriteSeat(session, static_cast<SeatWrite&>(*batch.front()))) {
            return session.Run("COMMIT") || RollBack(session, why, session.Error());
          }
          session.Run("ROLLBACK");
          return true;
        }
        for (QueuedWrite* queued : batch) {
          SeatWrite& write = static_cast<SeatWrite&>(*queued);
          if (!session.Run("SAVEPOINT seat")) return RollBack(session, why, session.Error());
          const bool kept = WriteSeat(session, write);
          if (!kept && !session.Run("ROLLBACK TO SAVEPOINT seat")) {
            return RollBack(session, why, session.Error());
          }
          if (!session.Run("RELEASE SAVEPOINT seat")) {
            return RollBack(session, why, session.Error());
          }
        }
        if (!session.Run("COMMIT")) return RollBack(session, why, session.Error());
        return true;
      },
      error);
  if (committed) return;
  for (QueuedWrite* queued : batch) {
    SeatWrite& write = static_cast<SeatWrite&>(*queued);
    write.state = KeyState::kStoreAway;
    write.error = error;
  }
}

// One work of a batch: true to keep what it wrote. Where a write transaction locks the whole store
// from its start, nothing is before the lock: before_lock runs after the key is found, so that a
// refused request writes nothing.
bool EntitlementStore::WriteSeat(SqlSession& session, SeatWrite& write) {
  write.state = KeyState::kUnknown;
  write.error.clear();
  const bool row_locks = *dialect_.ForUpdate() != '\0';
  const SeatWork& before_lock = *write.before_lock;
  SeatTransaction unlocked(session, Entitlement{}, *write.client_address);
  if (before_lock && row_locks && !before_lock(unlocked)) {
    write.state = KeyState::kCurrent;
    return false;
  }
  std::vector<Entitlement> found;
  if (!FindByKey(session, *write.key_hash, true, write.state, found)) {
    write.state = KeyState::kStoreAway;
    write.error = session.Error();
    return false;
  }
  if (write.state != KeyState::kCurrent) return false;
  SeatTransaction seats(session, found.front(), *write.client_address);
  if (before_lock && !row_locks && !before_lock(unlocked)) return false;
  return (*write.work)(seats);
}

KeyState EntitlementStore::ReadSeats(const std::string& key_hash, const SeatWork& work,
                                     std::string& error) {
  KeyState state = KeyState::kUnknown;
  const bool asked = dialect_.WithReadSession(
      [&](SqlSession& session, std::string& why) {
        std::vector<Entitlement> found;
        if (!FindByKey(session, key_hash, false, state, found)) {
          why = session.Error();
          return false;
        }
        if (state != KeyState::kCurrent) return true;
        SeatTransaction seats(session, found.front(), client_address_);
        if (work(seats)) return true;
        why = session.Error();
        return false;
      },
      error);
  return asked ? state : KeyState::kStoreAway;
}

}  // namespace machinedata::store
