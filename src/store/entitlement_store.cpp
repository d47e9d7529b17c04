// The entitlements' statements, written once for both databases, and the seat's transaction: the
// key looked up, the entitlement's row locked, the seats read and changed, one commit.
#include "store/entitlement_store.h"

#include <iterator>
#include <tuple>

#include "store/receipt_rows.h"
#include "store/store_dialect.h"

namespace machinedata::store {
namespace {

constexpr char kEntitlementColumns[] =
    "SELECT id, product, seats, features, tolerance, expires, lifetime_days, moves_per_year, "
    "reference, created, suspended, (SELECT count(*) FROM activation WHERE "
    "activation.entitlement_id = entitlement.id AND released_at IS NULL) FROM entitlement ";

// The activations with the first line of their receipt and their licence; a condition follows.
const std::string kActivationColumns =
    std::string(
        "SELECT activation.id, activation.entitlement_id, activation.receipt_id, "
        "activation.licence_id, activation.activated_at, activation.released_at, "
        "activation.released_by, receipt_line.line, activation.network_adapter_hash, "
        "activation.processor_hash, activation.windows_hash, activation.drive_c_hash, "
        "activation.may_have_drifted, ") +
    kLicenceColumnList +
    " FROM activation JOIN receipt_line ON receipt_line.receipt_id = activation.receipt_id AND "
    "receipt_line.reading = 1 JOIN licence ON licence.id = activation.licence_id ";

// How many of an activation's group hashes equal $2 to $5.
constexpr char kSameGroups[] =
    "(CASE WHEN network_adapter_hash = $2 THEN 1 ELSE 0 END + "
    "CASE WHEN processor_hash = $3 THEN 1 ELSE 0 END + "
    "CASE WHEN windows_hash = $4 THEN 1 ELSE 0 END + "
    "CASE WHEN drive_c_hash = $5 THEN 1 ELSE 0 END)";

SqlParameters& WithHashes(SqlParameters& parameters, const MachineGroupHashes& hashes) {
  for (std::uint32_t hash : hashes) parameters.Integer(hash);
  return parameters;
}

Entitlement ReadEntitlement(const SqlRows& rows, int row) {
  Entitlement entitlement;
  entitlement.id = rows.Integer(row, 0);
  entitlement.product = rows.Bytes(row, 1);
  entitlement.seats = static_cast<int>(rows.Integer(row, 2));
  entitlement.features = static_cast<std::uint32_t>(rows.Integer(row, 3));
  entitlement.tolerance = static_cast<int>(rows.Integer(row, 4));
  entitlement.expires = rows.Bytes(row, 5);
  entitlement.lifetime_days = static_cast<int>(rows.Integer(row, 6));
  entitlement.moves_per_year = static_cast<int>(rows.Integer(row, 7));
  entitlement.reference = rows.Bytes(row, 8);
  entitlement.created = rows.Bytes(row, 9);
  entitlement.suspended = rows.Integer(row, 10) != 0;
  entitlement.seats_used = static_cast<int>(rows.Integer(row, 11));
  return entitlement;
}

bool SelectEntitlements(SqlSession& session, const std::string& condition,
                        const SqlParameters& parameters, std::vector<Entitlement>& found) {
  SqlRows rows;
  if (!session.Run(kEntitlementColumns + condition, parameters, &rows)) return false;
  found.clear();
  for (int row = 0; row < rows.size(); ++row) found.push_back(ReadEntitlement(rows, row));
  return true;
}

// The activations the condition selects ("WHERE ... "), oldest first.
bool SelectActivations(SqlSession& session, const std::string& condition,
                       const SqlParameters& parameters, std::vector<Activation>& found) {
  SqlRows rows;
  if (!session.Run(kActivationColumns + condition + "ORDER BY activation.id", parameters, &rows)) {
    return false;
  }
  found.clear();
  for (int row = 0; row < rows.size(); ++row) {
    Activation activation;
    activation.id = rows.Integer(row, 0);
    activation.entitlement_id = rows.Integer(row, 1);
    activation.receipt_id = rows.Integer(row, 2);
    activation.licence_id = rows.Integer(row, 3);
    activation.activated_at = rows.Bytes(row, 4);
    activation.released_at = rows.Bytes(row, 5);
    activation.released_by = rows.Bytes(row, 6);
    activation.line = rows.Bytes(row, 7);
    for (int group = 0; group < 4; ++group) {
      activation.group_hashes[group] = static_cast<std::uint32_t>(rows.Integer(row, 8 + group));
    }
    activation.may_have_drifted = rows.Integer(row, 12) != 0;
    activation.licence = ReadLicence(rows, row, 13);
    found.push_back(std::move(activation));
  }
  return true;
}

constexpr char kOfEntitlement[] = "WHERE activation.entitlement_id = $1 ";
constexpr char kActiveOfEntitlement[] =
    "WHERE activation.entitlement_id = $1 AND activation.released_at IS NULL ";

bool InsertKey(SqlSession& session, std::int64_t entitlement_id, const std::string& key_hash) {
  return session.Run(
      "INSERT INTO entitlement_key (key_hash, entitlement_id, created) VALUES ($1, $2, $3)",
      SqlParameters().Bytes(key_hash).Integer(entitlement_id).Text(UtcNow()));
}

// Runs the statements in one write transaction, committed when they return true; false with the
// reason otherwise.
bool InOneTransaction(StoreDialect& dialect,
                      const std::function<bool(SqlSession& session)>& statements,
                      std::string& error) {
  return dialect.WithSession(
      [&](SqlSession& session, std::string& why) {
        if (!session.Run(dialect.BeginWrite())) return RollBack(session, why, session.Error());
        if (!statements(session)) {
          return RollBack(session, why, session.Error().empty() ? why : session.Error());
        }
        if (!session.Run("COMMIT")) return RollBack(session, why, session.Error());
        return true;
      },
      error);
}

// The entitlements' tables in the order a copy writes them, with each column's kind. Every column
// is copied, NULL or not.
constexpr SqlParameters::Kind kInteger = SqlParameters::Kind::kInteger;
constexpr SqlParameters::Kind kText = SqlParameters::Kind::kText;
constexpr SqlParameters::Kind kBytes = SqlParameters::Kind::kBytes;
struct CopiedColumn {
  const char* name;
  SqlParameters::Kind kind;
};
const struct {
  const char* name;
  std::vector<CopiedColumn> columns;
} kCopiedTables[] = {
    {"entitlement",
     {{"id", kInteger},
      {"product", kText},
      {"seats", kInteger},
      {"features", kInteger},
      {"tolerance", kInteger},
      {"expires", kText},
      {"lifetime_days", kInteger},
      {"moves_per_year", kInteger},
      {"reference", kText},
      {"created", kText},
      {"suspended", kInteger}}},
    {"entitlement_key",
     {{"key_hash", kBytes}, {"entitlement_id", kInteger}, {"created", kText}, {"replaced", kText}}},
    {"activation",
     {{"id", kInteger},
      {"entitlement_id", kInteger},
      {"receipt_id", kInteger},
      {"licence_id", kInteger},
      {"activated_at", kText},
      {"released_at", kText},
      {"released_by", kText},
      {"network_adapter_hash", kInteger},
      {"processor_hash", kInteger},
      {"windows_hash", kInteger},
      {"drive_c_hash", kInteger},
      {"may_have_drifted", kInteger}}},
};
static_assert(std::size(kCopiedTables) ==
              std::tuple_size_v<decltype(EntitlementTableRows::tables)>);

template <typename Table>
std::string ColumnList(const Table& table) {
  std::string list;
  for (const CopiedColumn& column : table.columns) {
    list += (list.empty() ? "" : ", ") + std::string(column.name);
  }
  return list;
}

}  // namespace

bool ReadEntitlementTables(SqlSession& session, EntitlementTableRows& rows) {
  for (std::size_t table = 0; table < std::size(kCopiedTables); ++table) {
    const auto& copied = kCopiedTables[table];
    rows.tables[table] = SqlRows();
    if (!session.Run("SELECT " + ColumnList(copied) + " FROM " + copied.name + " ORDER BY 1", {},
                     &rows.tables[table])) {
      return false;
    }
  }
  return true;
}

bool WriteEntitlementTables(SqlSession& session, const EntitlementTableRows& rows,
                            std::string& error) {
  for (std::size_t table = 0; table < std::size(kCopiedTables); ++table) {
    const auto& copied = kCopiedTables[table];
    const int columns = static_cast<int>(copied.columns.size());
    const std::string insert = std::string("INSERT INTO ") + copied.name + " (" +
                               ColumnList(copied) + ") VALUES (" + Placeholders(1, columns) + ")";
    const SqlRows& from = rows.tables[table];
    for (int row = 0; row < from.size(); ++row) {
      SqlParameters values;
      for (int column = 0; column < columns; ++column) {
        const SqlParameters::Kind kind = copied.columns[column].kind;
        if (from.IsNull(row, column)) {
          values.Null(kind);
        } else if (kind == kInteger) {
          values.Integer(from.Integer(row, column));
        } else if (kind == kBytes) {
          values.Bytes(from.Bytes(row, column));
        } else {
          values.Text(from.Bytes(row, column));
        }
      }
      if (!session.Run(insert, values)) {
        error = std::string("cannot copy a row of ") + copied.name + ": " + session.Error();
        return false;
      }
    }
  }
  return true;
}

SeatTransaction::SeatTransaction(SqlSession& session, Entitlement entitlement)
    : session_(session), entitlement_(std::move(entitlement)) {}

bool SeatTransaction::Load() {
  std::int64_t moves = 0;
  if (!SelectInteger(
          session_,
          "SELECT count(*) FROM activation WHERE entitlement_id = $1 AND "
          "released_by = $2 AND released_at >= $3",
          SqlParameters().Integer(entitlement_.id).Text(kReleasedByMove).Text(UtcDaysAgo(365)),
          moves)) {
    return false;
  }
  moves_ = static_cast<int>(moves);
  return true;
}

bool SeatTransaction::LoadActive() {
  return SelectActivations(session_, kActiveOfEntitlement, SqlParameters().Integer(entitlement_.id),
                           active_);
}

bool SeatTransaction::FindSameMachine(const MachineGroupHashes& hashes, int tolerance,
                                      std::optional<Activation>& found) {
  SqlParameters parameters;
  parameters.Integer(entitlement_.id);
  std::int64_t id = 0;
  if (!SelectInteger(session_,
                     std::string("SELECT min(id) FROM activation WHERE entitlement_id = $1 AND "
                                 "released_at IS NULL AND ") +
                         kSameGroups + " >= $6",
                     WithHashes(parameters, hashes).Integer(4 - tolerance), id)) {
    return false;
  }
  found.reset();
  if (id == 0) return true;
  std::vector<Activation> same;
  if (!SelectActivations(session_, "WHERE activation.id = $1 ", SqlParameters().Integer(id),
                         same) ||
      same.size() != 1) {
    return false;
  }
  found = std::move(same.front());
  return true;
}

bool SeatTransaction::AddReceipt(Receipt& receipt) {
  receipt.received_at = UtcNow();
  return InsertReceipt(session_, receipt, false);
}

bool SeatTransaction::AddLicence(const IssuedLicence& licence, std::int64_t& id) {
  return InsertLicence(session_, licence, &id);
}

bool SeatTransaction::AddActivation(Activation& activation) {
  activation.activated_at = UtcNow();
  SqlRows added;
  SqlParameters parameters;
  parameters.Integer(entitlement_.id)
      .Integer(activation.receipt_id)
      .Integer(activation.licence_id)
      .Text(activation.activated_at);
  if (!session_.Run("INSERT INTO activation (entitlement_id, receipt_id, licence_id, "
                    "activated_at, network_adapter_hash, processor_hash, windows_hash, "
                    "drive_c_hash) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
                    WithHashes(parameters, activation.group_hashes), &added) ||
      added.size() != 1) {
    return false;
  }
  activation.id = added.Integer(0, 0);
  activation.entitlement_id = entitlement_.id;
  return true;
}

bool SeatTransaction::RenewLicence(std::int64_t activation_id, std::int64_t licence_id) {
  return session_.Run("UPDATE activation SET licence_id = $2 WHERE id = $1",
                      SqlParameters().Integer(activation_id).Integer(licence_id));
}

bool SeatTransaction::Release(std::int64_t activation_id, const std::string& by) {
  SqlRows released;
  return session_.Run(
             "UPDATE activation SET released_at = $1, released_by = $2 WHERE id = $3 "
             "AND entitlement_id = $4 AND released_at IS NULL RETURNING id",
             SqlParameters()
                 .Text(UtcNow())
                 .Text(by)
                 .Integer(activation_id)
                 .Integer(entitlement_.id),
             &released) &&
         released.size() == 1;
}

EntitlementStore::EntitlementStore(ReceiptStore& store) : dialect_(*store.dialect_) {}

bool EntitlementStore::Create(Entitlement& entitlement, const std::string& key_hash,
                              std::string& error) {
  entitlement.created = UtcNow();
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        SqlRows added;
        if (!session.Run("INSERT INTO entitlement (product, seats, features, tolerance, expires, "
                         "lifetime_days, moves_per_year, reference, created, suspended) VALUES "
                         "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
                         SqlParameters()
                             .Text(entitlement.product)
                             .Integer(entitlement.seats)
                             .Integer(entitlement.features)
                             .Integer(entitlement.tolerance)
                             .Text(entitlement.expires)
                             .Integer(entitlement.lifetime_days)
                             .Integer(entitlement.moves_per_year)
                             .Text(entitlement.reference)
                             .Text(entitlement.created)
                             .Integer(entitlement.suspended ? 1 : 0),
                         &added) ||
            added.size() != 1) {
          return false;
        }
        entitlement.id = added.Integer(0, 0);
        return InsertKey(session, entitlement.id, key_hash);
      },
      error);
}

std::optional<Entitlement> EntitlementStore::Find(std::int64_t id) {
  std::vector<Entitlement> found;
  std::string error;
  dialect_.WithSession(
      [&](SqlSession& session, std::string&) {
        return SelectEntitlements(session, "WHERE id = $1", SqlParameters().Integer(id), found);
      },
      error);
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

std::vector<Entitlement> EntitlementStore::List(const std::string& reference, int offset, int limit,
                                                std::int64_t& total, std::int64_t before_id) {
  std::vector<Entitlement> found;
  total = 0;
  std::string error;
  dialect_.WithSession(
      [&](SqlSession& session, std::string&) {
        constexpr char kFilter[] = "WHERE ($1 = '' OR reference = $1) AND ($2 = 0 OR id < $2) ";
        const SqlParameters filter = SqlParameters().Text(reference).Integer(before_id);
        SqlParameters page = filter;
        page.Integer(limit).Integer(offset);
        return SelectInteger(session, std::string("SELECT count(*) FROM entitlement ") + kFilter,
                             filter, total) &&
               SelectEntitlements(session,
                                  std::string(kFilter) + "ORDER BY id DESC LIMIT $3 OFFSET $4",
                                  page, found);
      },
      error);
  return found;
}

std::vector<Activation> EntitlementStore::Activations(std::int64_t entitlement_id) {
  std::vector<Activation> found;
  std::string error;
  dialect_.WithSession(
      [&](SqlSession& session, std::string&) {
        return SelectActivations(session, kOfEntitlement, SqlParameters().Integer(entitlement_id),
                                 found);
      },
      error);
  return found;
}

bool EntitlementStore::Update(const Entitlement& entitlement, std::string& error) {
  return InOneTransaction(
      dialect_,
      [&](SqlSession& session) {
        SqlRows changed;
        return session.Run(
                   "UPDATE entitlement SET seats = $1, expires = $2, features = $3, "
                   "suspended = $4 WHERE id = $5 RETURNING id",
                   SqlParameters()
                       .Integer(entitlement.seats)
                       .Text(entitlement.expires)
                       .Integer(entitlement.features)
                       .Integer(entitlement.suspended ? 1 : 0)
                       .Integer(entitlement.id),
                   &changed) &&
               changed.size() == 1;
      },
      error);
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
               InsertKey(session, entitlement_id, key_hash);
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
        return SeatTransaction(session, entitlement).Release(activation_id, by);
      },
      error);
}

KeyState EntitlementStore::WithSeats(const std::string& key_hash, const SeatWork& work,
                                     std::string& error) {
  KeyState state = KeyState::kUnknown;
  const bool asked = dialect_.WithSession(
      [&](SqlSession& session, std::string& why) {
        state = KeyState::kUnknown;
        SqlRows key;
        std::vector<Entitlement> found;
        if (!session.Run(dialect_.BeginWrite()) ||
            !session.Run("SELECT entitlement_id, replaced FROM entitlement_key WHERE key_hash = $1",
                         SqlParameters().Bytes(key_hash), &key)) {
          return RollBack(session, why, session.Error());
        }
        if (key.size() != 1) return !RollBack(session, why, "");
        state = key.Bytes(0, 1).empty() ? KeyState::kCurrent : KeyState::kReplaced;
        if (state == KeyState::kReplaced) return !RollBack(session, why, "");
        const SqlParameters id = SqlParameters().Integer(key.Integer(0, 0));
        if (!session.Run(
                std::string("SELECT id FROM entitlement WHERE id = $1") + dialect_.ForUpdate(),
                id) ||
            !SelectEntitlements(session, "WHERE id = $1", id, found) || found.size() != 1) {
          return RollBack(session, why, session.Error());
        }
        SeatTransaction seats(session, found.front());
        if (!seats.Load()) return RollBack(session, why, session.Error());
        if (!work(seats)) return !RollBack(session, why, "");
        if (!session.Run("COMMIT")) return RollBack(session, why, session.Error());
        return true;
      },
      error);
  return asked ? state : KeyState::kStoreAway;
}

}  // namespace machinedata::store
