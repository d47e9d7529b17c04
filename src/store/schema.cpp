// The schema, one step a version, written once for both databases: the column types are the
// dialect's, and a dialect adds a step of its own only where its databases need one.
#include "store/schema.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "store/records.h"

namespace machinedata::store {
namespace {

constexpr int kSchemaVersion = kCurrentSchemaVersion;

// Texts and lines are bytes: they are kept exactly as received, whatever their encoding. So is the
// hardware address, the first piece of a line.
constexpr const char* kMigrations[kSchemaVersion] = {
    "CREATE TABLE receipt ("
    "  id {id},"
    "  received_at TEXT NOT NULL,"
    "  reference TEXT NOT NULL,"
    "  client_address TEXT NOT NULL,"
    "  status TEXT NOT NULL,"
    "  text {bytes} NOT NULL);"
    "CREATE TABLE receipt_line ("
    "  receipt_id {integer} NOT NULL REFERENCES receipt(id),"
    "  reading INTEGER NOT NULL,"
    "  line {bytes} NOT NULL,"
    "  hardware_address {bytes} NOT NULL,"
    "  PRIMARY KEY (receipt_id, reading));"
    "CREATE INDEX receipt_by_reference ON receipt(reference, id);"
    "CREATE INDEX receipt_line_by_hardware_address ON receipt_line(hardware_address, receipt_id);",
    "ALTER TABLE receipt ADD COLUMN private_link_hash {bytes};"
    "CREATE UNIQUE INDEX receipt_by_private_link ON receipt(private_link_hash);"
    "CREATE TABLE licence ("
    "  id {id},"
    "  receipt_id {integer} NOT NULL REFERENCES receipt(id),"
    "  serial {integer} NOT NULL,"
    "  product TEXT NOT NULL,"
    "  issued TEXT NOT NULL,"
    "  expires TEXT NOT NULL,"
    "  features {integer} NOT NULL,"
    "  tolerance {integer} NOT NULL,"
    "  text TEXT NOT NULL,"
    "  key_id {integer} NOT NULL);"
    "CREATE INDEX licence_by_receipt ON licence(receipt_id, id);",
    // The hardware address as bytes on both databases: only SQLite's stores need a step.
    "",
    // Entitlements a customer activates by key: a key is kept only as its SHA-256, and a replaced
    // key is kept too, so that its holder is told it was replaced. An activation holds a seat until
    // it is released; the hashes of its machine's four groups find the same machine again.
    "CREATE TABLE entitlement ("
    "  id {id},"
    "  product TEXT NOT NULL,"
    "  seats {integer} NOT NULL,"
    "  features {integer} NOT NULL,"
    "  tolerance {integer} NOT NULL,"
    "  expires TEXT NOT NULL,"
    "  lifetime_days {integer} NOT NULL,"
    "  moves_per_year {integer} NOT NULL,"
    "  reference TEXT NOT NULL,"
    "  created TEXT NOT NULL,"
    "  suspended {integer} NOT NULL);"
    "CREATE INDEX entitlement_by_reference ON entitlement(reference, id);"
    "CREATE TABLE entitlement_key ("
    "  key_hash {bytes} PRIMARY KEY,"
    "  entitlement_id {integer} NOT NULL REFERENCES entitlement(id),"
    "  created TEXT NOT NULL,"
    "  replaced TEXT);"
    "CREATE INDEX entitlement_key_by_entitlement ON entitlement_key(entitlement_id);"
    "CREATE TABLE activation ("
    "  id {id},"
    "  entitlement_id {integer} NOT NULL REFERENCES entitlement(id),"
    "  receipt_id {integer} NOT NULL REFERENCES receipt(id),"
    "  licence_id {integer} NOT NULL REFERENCES licence(id),"
    "  activated_at TEXT NOT NULL,"
    "  released_at TEXT,"
    "  released_by TEXT,"
    "  network_adapter_hash {integer} NOT NULL,"
    "  processor_hash {integer} NOT NULL,"
    "  windows_hash {integer} NOT NULL,"
    "  drive_c_hash {integer} NOT NULL);"
    "CREATE INDEX activation_by_entitlement ON activation(entitlement_id, id);",
    // A seat now keeps the facts and the receipt of the machine that took it. Before, a renewal
    // wrote the asking machine's in their place, so a seat renewed then may since have moved from
    // machine to machine one group at a time: it is kept and marked for the vendor to see. Such a
    // seat's receipt came after its activation; one taken and never renewed has its own receipt.
    "ALTER TABLE activation ADD COLUMN may_have_drifted {integer} NOT NULL DEFAULT 0;"
    "UPDATE activation SET may_have_drifted = 1 WHERE EXISTS (SELECT 1 FROM receipt WHERE "
    "receipt.id = activation.receipt_id AND receipt.received_at > activation.activated_at);",
    // A seat's number within its entitlement, so that the customer sees 1 to its seats rather than
    // a count over the site: the seats held are numbered in the order they were taken; a seat
    // released before has none (0).
    "ALTER TABLE activation ADD COLUMN seat_number {integer} NOT NULL DEFAULT 0;"
    "UPDATE activation SET seat_number = (SELECT count(*) FROM activation AS taken WHERE "
    "taken.entitlement_id = activation.entitlement_id AND taken.released_at IS NULL AND "
    "taken.id <= activation.id) WHERE released_at IS NULL;"
    "CREATE INDEX activation_by_seat_number ON activation(entitlement_id, seat_number);"
    // The customer an entitlement was sold to, as the vendor wrote it.
    "ALTER TABLE entitlement ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE entitlement ADD COLUMN customer_email TEXT NOT NULL DEFAULT '';"
    // A large entitlement costs what a small one does: its seats held are counted as they are
    // taken and released, the same machine is found through the seats sharing one of its groups,
    // and the seats moved within a year are counted from an index.
    "ALTER TABLE entitlement ADD COLUMN seats_used {integer} NOT NULL DEFAULT 0;"
    "UPDATE entitlement SET seats_used = (SELECT count(*) FROM activation WHERE "
    "activation.entitlement_id = entitlement.id AND activation.released_at IS NULL);"
    "CREATE INDEX activation_held ON activation(entitlement_id, id) WHERE released_at IS NULL;"
    "CREATE INDEX activation_held_by_network_adapter ON activation(entitlement_id, "
    "network_adapter_hash, id) WHERE released_at IS NULL;"
    "CREATE INDEX activation_held_by_processor ON activation(entitlement_id, processor_hash, id) "
    "WHERE released_at IS NULL;"
    "CREATE INDEX activation_held_by_windows ON activation(entitlement_id, windows_hash, id) "
    "WHERE released_at IS NULL;"
    "CREATE INDEX activation_held_by_drive_c ON activation(entitlement_id, drive_c_hash, id) "
    "WHERE released_at IS NULL;"
    "CREATE INDEX activation_held_by_processor_and_windows ON activation(entitlement_id, "
    "processor_hash, windows_hash, id) WHERE released_at IS NULL;"
    "CREATE INDEX activation_released ON activation(entitlement_id, released_by, released_at) "
    "WHERE released_at IS NOT NULL;"
    // Every change of an entitlement from now on: a store brought up to date starts with none.
    "CREATE TABLE entitlement_history ("
    "  id {id},"
    "  entitlement_id {integer} NOT NULL REFERENCES entitlement(id),"
    "  at TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  field TEXT NOT NULL,"
    "  old_value TEXT NOT NULL,"
    "  new_value TEXT NOT NULL,"
    "  seat_number {integer} NOT NULL,"
    "  client_address TEXT NOT NULL);"
    "CREATE INDEX entitlement_history_by_entitlement ON entitlement_history(entitlement_id, id);",
    // The groups of facts an entitlement's machines must keep whatever its tolerance: none for
    // the entitlements made before.
    "ALTER TABLE entitlement ADD COLUMN required_groups {integer} NOT NULL DEFAULT 0;",
};

// The columns this program reads and writes, and the version that brought them.
constexpr struct {
  int since;
  const char* query;
} kColumnsUsed[] = {
    {1, "SELECT id, received_at, reference, client_address, status, text FROM receipt LIMIT 0"},
    {1, "SELECT receipt_id, reading, line, hardware_address FROM receipt_line LIMIT 0"},
    {2, "SELECT private_link_hash FROM receipt LIMIT 0"},
    {2,
     "SELECT id, receipt_id, serial, product, issued, expires, features, tolerance, text, key_id "
     "FROM licence LIMIT 0"},
    {4,
     "SELECT id, product, seats, features, tolerance, expires, lifetime_days, moves_per_year, "
     "reference, created, suspended FROM entitlement LIMIT 0"},
    {4, "SELECT key_hash, entitlement_id, created, replaced FROM entitlement_key LIMIT 0"},
    {4,
     "SELECT id, entitlement_id, receipt_id, licence_id, activated_at, released_at, released_by, "
     "network_adapter_hash, processor_hash, windows_hash, drive_c_hash FROM activation LIMIT 0"},
    {5, "SELECT may_have_drifted FROM activation LIMIT 0"},
    {6, "SELECT seat_number FROM activation LIMIT 0"},
    {6, "SELECT customer_name, customer_email FROM entitlement LIMIT 0"},
    {6, "SELECT seats_used FROM entitlement LIMIT 0"},
    {6,
     "SELECT id, entitlement_id, at, kind, field, old_value, new_value, seat_number, "
     "client_address FROM entitlement_history LIMIT 0"},
    {7, "SELECT required_groups FROM entitlement LIMIT 0"},
};

// Every table a store of this version has; a store with any other is not one this program wrote.
constexpr const char* kTables[] = {
    "receipt",    "receipt_line",       "licence", "entitlement", "entitlement_key",
    "activation", "entitlement_history"};

std::string WithColumnTypes(std::string sql, const ColumnTypes& types) {
  for (const auto& [name, type] :
       {std::pair{"{id}", types.id}, std::pair{"{integer}", types.integer},
        std::pair{"{bytes}", types.bytes}}) {
    for (std::size_t at; (at = sql.find(name)) != std::string::npos;) {
      sql.replace(at, std::char_traits<char>::length(name), type);
    }
  }
  return sql;
}

// The tables of a store of this version have the columns this program uses.
bool CheckTables(SqlSession& session, std::int64_t version, std::string& error) {
  for (const auto& columns : kColumnsUsed) {
    if (columns.since <= version && !session.Run(columns.query)) {
      error = "its tables are not the ones this pasteline writes: " + session.Error();
      return false;
    }
  }
  return true;
}

// The store has no table but this program's.
bool CheckNoOtherTables(StoreDialect& dialect, SqlSession& session, std::string& error) {
  SqlRows rows;
  if (!session.Run(dialect.TablesQuery(), {}, &rows)) {
    error = "cannot list its tables: " + session.Error();
    return false;
  }
  for (int row = 0; row < rows.size(); ++row) {
    const std::string name = rows.Bytes(row, 0);
    if (std::find(std::begin(kTables), std::end(kTables), name) == std::end(kTables)) {
      error = "its tables are not the ones this pasteline writes: it has a table " + name;
      return false;
    }
  }
  return true;
}

bool Migrate(StoreDialect& dialect, SqlSession& session, std::int64_t from, std::string& error) {
  for (std::int64_t step = from; step < kSchemaVersion; ++step) {
    const std::string shared = WithColumnTypes(kMigrations[step], dialect.Types());
    const std::string own = dialect.OwnMigration(static_cast<int>(step + 1));
    if ((!shared.empty() && !session.RunScript(shared)) ||
        (!own.empty() && !session.RunScript(own))) {
      error = "cannot bring its tables up to date: " + session.Error();
      return false;
    }
  }
  return true;
}

// In the schema's transaction: the version read, the tables checked and brought up to date, and a
// write of the version that shows the store takes one.
bool UpdateSchema(StoreDialect& dialect, SqlSession& session, std::int64_t& found,
                  std::string& error) {
  if (!dialect.ReadSchemaVersion(session, found)) {
    error = "cannot read its schema version: " + session.Error();
    return false;
  }
  if (found > kSchemaVersion) {
    error = "it has schema version " + std::to_string(found) + ", newer than this pasteline's " +
            std::to_string(kSchemaVersion);
    return false;
  }
  // A store that is not ours is refused before anything in it changes.
  if (!CheckTables(session, found, error) || !CheckNoOtherTables(dialect, session, error) ||
      !Migrate(dialect, session, found, error)) {
    return false;
  }
  if (!dialect.WriteSchemaVersion(session, kSchemaVersion)) {
    error = "it cannot be written: " + session.Error();
    return false;
  }
  return CheckTables(session, kSchemaVersion, error);
}

}  // namespace

bool PrepareSchema(StoreDialect& dialect, std::string& error) {
  return dialect.WithSession(
      [&dialect](SqlSession& session, std::string& why) {
        if (!dialect.BeginSchemaChange(session)) {
          why = "it cannot be written: " + session.Error();
          session.Run("ROLLBACK");
          return false;
        }
        std::int64_t found = 0;
        bool ready = UpdateSchema(dialect, session, found, why);
        if (ready && found < kSchemaVersion) {
          if (session.Run("COMMIT")) return true;
          why = "cannot bring its tables up to date: " + session.Error();
          ready = false;
        }
        // A store that was up to date is left untouched: its version was written only as a test.
        session.Run("ROLLBACK");
        return ready;
      },
      error);
}

}  // namespace machinedata::store
