// The entitlements' and activations' statements and their mapping, written once for both
// databases, and the copy of their tables.
#include "store/entitlement_rows.h"

#include <iterator>
#include <tuple>

#include "store/receipt_rows.h"
#include "store/store_dialect.h"
#include "store/table_columns.h"

namespace machinedata::store {
namespace {

using Kind = SqlParameters::Kind;

// The entitlement table's columns.
const TableColumns<Entitlement> kEntitlementTable = {
    "entitlement",
    {
        FieldColumn<&Entitlement::id>("id", false),
        FieldColumn<&Entitlement::product>("product"),
        FieldColumn<&Entitlement::seats>("seats"),
        FieldColumn<&Entitlement::features>("features"),
        FieldColumn<&Entitlement::tolerance>("tolerance"),
        FieldColumn<&Entitlement::expires>("expires"),
        FieldColumn<&Entitlement::lifetime_days>("lifetime_days"),
        FieldColumn<&Entitlement::moves_per_year>("moves_per_year"),
        FieldColumn<&Entitlement::reference>("reference"),
        FieldColumn<&Entitlement::created>("created"),
        FieldColumn<&Entitlement::suspended>("suspended"),
        FieldColumn<&Entitlement::customer_name>("customer_name"),
        FieldColumn<&Entitlement::customer_email>("customer_email"),
        FieldColumn<&Entitlement::seats_used>("seats_used"),
        FieldColumn<&Entitlement::required_groups>("required_groups"),
    }};

// The hash of one group of the activation's machine.
template <int group>
TableColumn<Activation> HashColumn(const char* name) {
  // The group is a template argument, so neither lambda captures anything, and an index outside
  // group_hashes would be fixed at compile time. One template serves the four columns below, which
  // differ only in the slot they read and write.
  return {name, Kind::kInteger,
          [](const SqlRows& rows, int row, int column, Activation& activation) {
            // The cast brings the database's integer back to the field's unsigned 32-bit type.
            activation.group_hashes[group] = static_cast<std::uint32_t>(rows.Integer(row, column));
          },
          [](const Activation& activation, SqlParameters& parameters) {
            parameters.Integer(activation.group_hashes[group]);
          }};
}

// The activation table's columns; the first line of its receipt and its licence follow them.
const TableColumns<Activation> kActivationTable = {
    "activation",
    {
        FieldColumn<&Activation::id>("id", false),
        FieldColumn<&Activation::entitlement_id>("entitlement_id"),
        FieldColumn<&Activation::receipt_id>("receipt_id"),
        FieldColumn<&Activation::licence_id>("licence_id"),
        FieldColumn<&Activation::activated_at>("activated_at"),
        FieldColumn<&Activation::released_at>("released_at", false),
        FieldColumn<&Activation::released_by>("released_by", false),
        HashColumn<0>("network_adapter_hash"),
        HashColumn<1>("processor_hash"),
        HashColumn<2>("windows_hash"),
        HashColumn<3>("drive_c_hash"),
        FieldColumn<&Activation::may_have_drifted>("may_have_drifted", false),
        FieldColumn<&Activation::seat_number>("seat_number"),
    }};

const TableColumns<EntitlementEvent> kHistoryTable = {
    "entitlement_history",
    {
        FieldColumn<&EntitlementEvent::id>("id", false),
        FieldColumn<&EntitlementEvent::entitlement_id>("entitlement_id"),
        FieldColumn<&EntitlementEvent::at>("at"),
        FieldColumn<&EntitlementEvent::kind>("kind"),
        FieldColumn<&EntitlementEvent::field>("field"),
        FieldColumn<&EntitlementEvent::old_value>("old_value"),
        FieldColumn<&EntitlementEvent::new_value>("new_value"),
        FieldColumn<&EntitlementEvent::seat_number>("seat_number"),
        FieldColumn<&EntitlementEvent::client_address>("client_address"),
    }};

// Built from kEntitlementTable when the program starts. Constants of one source file are
// initialised in the order they are defined, so the tables must stay above the statements made
// from them. The closing space lets a condition follow directly.
const std::string kSelectEntitlements =
    "SELECT " + kEntitlementTable.SelectList() + " FROM entitlement ";

// The column order is a contract with SelectActivations: the activation's own columns, then the
// line, then the licence's. Both joins are inner, so an activation without a first reading or
// without its licence yields no row.
const std::string kSelectActivations =
    "SELECT " + kActivationTable.SelectList() + ", receipt_line.line, " + LicenceSelectList() +
    " FROM activation JOIN receipt_line ON receipt_line.receipt_id = activation.receipt_id AND "
    "receipt_line.reading = 1 JOIN licence ON licence.id = activation.licence_id ";

// A table as a copy reads and writes it: every column by name and kind, NULL or not.
struct CopiedColumn {
  // The kind is kept beside the name because a copied NULL is bound with its column's kind.
  std::string name;
  Kind kind;
};
struct CopiedTable {
  const char* name;
  std::vector<CopiedColumn> columns;
};

// Derives the copy's columns from the record's own table, so a column added there is copied too,
// including the ids and the others marked false.
template <typename Record>
CopiedTable CopyOf(const TableColumns<Record>& table) {
  CopiedTable copied{table.table, {}};
  for (const TableColumn<Record>& column : table.columns) {
    copied.columns.push_back({column.name, column.kind});
  }
  return copied;
}

// The entitlements' tables in the order a copy writes them.
const CopiedTable kCopiedTables[] = {
    CopyOf(kEntitlementTable),
    {"entitlement_key",
     {{"key_hash", Kind::kBytes},
      {"entitlement_id", Kind::kInteger},
      {"created", Kind::kText},
      {"replaced", Kind::kText}}},
    CopyOf(kActivationTable),
    CopyOf(kHistoryTable),
};
// Slot n of EntitlementTableRows holds the rows of kCopiedTables[n]. Only the number of tables is
// checked here, not their order.
static_assert(std::size(kCopiedTables) ==
              std::tuple_size_v<decltype(EntitlementTableRows::tables)>);

// Used for both the SELECT and the INSERT of a copy, so that values read by position land in the
// same columns. For entitlement_key it gives "key_hash, entitlement_id, created, replaced".
std::string ColumnList(const CopiedTable& table) {
  std::string list;
  for (const CopiedColumn& column : table.columns) {
    list += (list.empty() ? "" : ", ") + column.name;
  }
  return list;
}

}  // namespace

// The condition is appended to the statement as it stands, so it must be SQL with its values left
// to the parameters. When the query fails, found keeps what it held.
bool SelectEntitlements(SqlSession& session, const std::string& condition,
                        const SqlParameters& parameters, std::vector<Entitlement>& found) {
  SqlRows rows;
  if (!session.Run(kSelectEntitlements + condition, parameters, &rows)) return false;
  found.clear();
  for (int row = 0; row < rows.size(); ++row)
    kEntitlementTable.Read(rows, row, 0, found.emplace_back());
  return true;
}

// The condition must be empty or end in a space, since ORDER BY is joined straight to it, and a
// page that is not empty must begin with one. When the query fails, found keeps what it held.
bool SelectActivations(SqlSession& session, const std::string& condition,
                       const SqlParameters& parameters, std::vector<Activation>& found,
                       const std::string& page) {
  SqlRows rows;
  if (!session.Run(kSelectActivations + condition + "ORDER BY activation.id" + page, parameters,
                   &rows)) {
    return false;
  }
  found.clear();
  // The activation's columns take positions 0 to 12, so the line is at 13 and the licence starts
  // at 14. Taking the count from the table keeps this right when a column is added.
  const int line = static_cast<int>(kActivationTable.columns.size());
  for (int row = 0; row < rows.size(); ++row) {
    Activation& activation = found.emplace_back();
    kActivationTable.Read(rows, row, 0, activation);
    activation.line = rows.Bytes(row, line);
    activation.licence = ReadLicence(rows, row, line + 1);
  }
  return true;
}

// Reads activations without their line and licence, which the joins of SelectActivations would
// cost. All parts share one parameter list, so their $ numbers must agree across parts. Rows are
// added to found without clearing it, and an activation that matches two parts comes back twice,
// as UNION ALL drops no duplicates.
bool SelectSeats(SqlSession& session, const std::vector<std::string>& conditions_and_orders,
                 const SqlParameters& parameters, std::vector<Activation>& found) {
  const std::string select = "SELECT " + kActivationTable.SelectList() + " FROM activation ";
  std::string sql;
  if (conditions_and_orders.size() == 1) sql = select + conditions_and_orders.front();
  for (std::size_t at = 0; conditions_and_orders.size() > 1 && at < conditions_and_orders.size();
       ++at) {
    // Each part in a subquery of its own, so that its order and limit stay its own.
    sql += std::string(at == 0 ? "" : " UNION ALL ") + "SELECT * FROM (" + select +
           conditions_and_orders[at] + ") AS part" + std::to_string(at);
  }
  SqlRows rows;
  // With no conditions there is nothing to ask, which counts as success; a query that failed has a
  // statement, so the same expression gives false.
  if (sql.empty() || !session.Run(sql, parameters, &rows)) return sql.empty();
  for (int row = 0; row < rows.size(); ++row)
    kActivationTable.Read(rows, row, 0, found.emplace_back());
  return true;
}

bool InsertEntitlement(SqlSession& session, Entitlement& entitlement) {
  return session.Insert(kEntitlementTable.Insert(), kEntitlementTable.Values(entitlement),
                        entitlement.id);
}

bool InsertActivation(SqlSession& session, Activation& activation) {
  return session.Insert(kActivationTable.Insert(), kActivationTable.Values(activation),
                        activation.id);
}

// The column replaced is not named, so a new key's row starts with that column's default.
bool InsertKey(SqlSession& session, std::int64_t entitlement_id, const std::string& key_hash) {
  return session.Run(
      "INSERT INTO entitlement_key (key_hash, entitlement_id, created) VALUES ($1, $2, $3)",
      SqlParameters().Bytes(key_hash).Integer(entitlement_id).Text(UtcNow()));
}

// The event is taken by value, so stamping the time leaves the caller's copy alone and overrides
// any time it carried. The new row's id is not passed back.
bool InsertEvent(SqlSession& session, EntitlementEvent event) {
  event.at = UtcNow();
  std::int64_t id = 0;
  return session.Insert(kHistoryTable.Insert(), kHistoryTable.Values(event), id);
}

// Pages backwards by id, newest first; a before_id of 0 starts at the newest. With events 1 to 50
// and a limit of 20, the first call gives 50 to 31, and a before_id of 31 then gives 30 to 11.
// Events added between two calls do not shift the later page.
bool SelectHistory(SqlSession& session, std::int64_t entitlement_id, std::int64_t before_id,
                   int limit, std::vector<EntitlementEvent>& found) {
  SqlRows rows;
  if (!session.Run("SELECT " + kHistoryTable.SelectList() +
                       " FROM entitlement_history WHERE entitlement_id = $1 AND ($2 = 0 OR id < "
                       "$2) ORDER BY id DESC LIMIT $3",
                   SqlParameters().Integer(entitlement_id).Integer(before_id).Integer(limit),
                   &rows)) {
    return false;
  }
  found.clear();
  for (int row = 0; row < rows.size(); ++row) {
    kHistoryTable.Read(rows, row, 0, found.emplace_back());
  }
  return true;
}

// One statement per table, with no transaction begun here: the tables agree with each other only
// as far as the caller's session ensures it. After a failure the earlier slots are already filled.
// ORDER BY 1 sorts by id, or by key_hash for the keys.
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

// Writes the rows with the ids they had, so the references between the tables still hold.
// Entitlements go first because the other three tables name them; the receipts and licences that
// activations name are not among these tables. No transaction is begun here, so after a failure
// the caller has to undo the rows already written.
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
        // NULL is tested before the kind, so that a missing value is copied as NULL and not as a
        // zero or an empty text.
        if (from.IsNull(row, column)) {
          values.Null(kind);
        } else if (kind == Kind::kInteger) {
          values.Integer(from.Integer(row, column));
        } else if (kind == Kind::kBytes) {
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
