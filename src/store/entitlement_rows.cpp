// The entitlements' and activations' statements and their mapping, written once for both
// databases, and the copy of their tables.
#include "store/entitlement_rows.h"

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

bool SelectEntitlements(SqlSession& session, const std::string& condition,
                        const SqlParameters& parameters, std::vector<Entitlement>& found) {
  SqlRows rows;
  if (!session.Run(kEntitlementColumns + condition, parameters, &rows)) return false;
  found.clear();
  for (int row = 0; row < rows.size(); ++row) found.push_back(ReadEntitlement(rows, row));
  return true;
}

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

bool InsertKey(SqlSession& session, std::int64_t entitlement_id, const std::string& key_hash) {
  return session.Run(
      "INSERT INTO entitlement_key (key_hash, entitlement_id, created) VALUES ($1, $2, $3)",
      SqlParameters().Bytes(key_hash).Integer(entitlement_id).Text(UtcNow()));
}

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

}  // namespace machinedata::store
