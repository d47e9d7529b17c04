// The store in a PostgreSQL database that several servers share: a pool of connections, ids from
// the database's sequences, the schema's version in a table of its own changed under an advisory
// lock, and an address that may not carry a password.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "store/postgres_pool.h"
#include "store/store_location.h"

namespace machinedata::store {
namespace {

std::string DollarPlaceholder(int number) { return "$" + std::to_string(number); }

// "$1" may stand twice; INSERT and UPDATE have RETURNING.
constexpr SqlFeatures kPostgresFeatures = {DollarPlaceholder, true, true, nullptr, nullptr};

class PostgresDialect : public StoreDialect {
 public:
  PostgresDialect(const std::string& address, int connections, std::chrono::milliseconds deadline)
      : pool_(address, connections, deadline, kPostgresFeatures) {}

  bool WithSession(const Work& work, std::string& error) override {
    return pool_.WithConnection(
        [&work](PostgresSession& session, std::string& why) { return work(session, why); }, error);
  }
  ColumnTypes Types() const override { return {"BIGSERIAL PRIMARY KEY", "BIGINT", "BYTEA"}; }
  const SqlFeatures& Features() const override { return kPostgresFeatures; }
  std::string OwnMigration(int) const override { return ""; }
  const char* BeginWriteStatement() const override { return "BEGIN"; }
  const char* BeginSnapshot() const override {
    return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
  }
  // Servers starting together take turns at creating or migrating the schema.
  bool BeginSchemaChange(SqlSession& session) override {
    return session.Run("BEGIN") && session.Run("SELECT pg_advisory_xact_lock(7245811)") &&
           session.Run("CREATE TABLE IF NOT EXISTS pasteline_schema (version INTEGER NOT NULL)");
  }
  bool ReadSchemaVersion(SqlSession& session, std::int64_t& version) override {
    SqlRows rows;
    if (!session.Run("SELECT max(version) FROM pasteline_schema", {}, &rows) || rows.size() != 1) {
      return false;
    }
    version = rows.Integer(0, 0);
    return true;
  }
  bool WriteSchemaVersion(SqlSession& session, int version) override {
    return session.Run("DELETE FROM pasteline_schema") &&
           session.Run("INSERT INTO pasteline_schema (version) VALUES ($1)",
                       SqlParameters().Integer(version));
  }
  const char* TablesQuery() const override {
    return "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
           "AND tablename <> 'pasteline_schema'";
  }
  const char* ForUpdate() const override { return " FOR UPDATE"; }
  const char* LockForImport() const override {
    return "LOCK TABLE receipt, entitlement IN EXCLUSIVE MODE";
  }
  // New rows are numbered after the copied ones.
  std::string AfterImport(const std::string& table) const override {
    return "SELECT setval(pg_get_serial_sequence('" + table + "', 'id'), max(id)) FROM " + table +
           " HAVING count(*) > 0";
  }
  bool CanGoAway() const override { return true; }
  bool Settle(std::string&) override { return true; }
  // A server says what it knows when it is asked.
  bool StillThere(std::string&) override { return true; }
  bool LastWriteFailed(std::string&) override { return false; }
  std::string Durability(SqlSession& session) override {
    SqlRows rows;
    if (!session.Run("SHOW synchronous_commit", {}, &rows) || rows.size() != 1) return {};
    return "synchronous_commit=" + rows.Bytes(0, 0);
  }

 private:
  PostgresPool pool_;
};

// The settings a store's address may give after "?": where the database is, how the connection
// is made and checked, and what it is called. Others (sslpassword, options, service, ...) could
// carry a secret or change what the server does for us.
constexpr std::string_view kSafeQueryKeys =
    " host hostaddr port dbname user sslmode sslrootcert sslcert sslkey sslcrl connect_timeout "
    "application_name target_session_attrs keepalives keepalives_idle keepalives_interval "
    "keepalives_count channel_binding gssencmode ";

// Every setting after the URI's "?" is one of the safe ones.
bool QueryKeysAreSafe(const std::string& address) {
  const std::size_t question = address.find('?');
  if (question == std::string::npos) return true;
  std::string_view query = std::string_view(address).substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.empty()) continue;
    const std::string_view key = pair.substr(0, pair.find('='));
    // A password is refused with its own reason.
    if (key == "password") continue;
    // libpq undoes %-escapes in keys too: no safe key has one.
    if (key.empty() || key.find_first_of(" %") != std::string_view::npos ||
        kSafeQueryKeys.find(" " + std::string(key) + " ") == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

constexpr char kCarriesPassword[] =
    "the store's address carries a password, which would show on the command line: give it in a "
    "password file (PGPASSFILE) or in PGPASSWORD instead";

// The address can be read, gives no password, which would show on the command line, and no
// setting beyond the safe ones; false with the reason (which never repeats the address) when not.
bool AddressIsUsable(const std::string& address, std::string& error) {
  // Asked before libpq reads the address: its reasons repeat what they could not read. A password
  // is one wherever the messages would hide one, also where libpq would read the address
  // otherwise and show a part of the password as something else.
  if (!QueryKeysAreSafe(address)) {
    error = "the store's address gives a setting that is not taken: after '?' it may give only" +
            std::string(kSafeQueryKeys.substr(0, kSafeQueryKeys.size() - 1));
    return false;
  }
  if (WithPasswordsHidden(address) != address) {
    error = kCarriesPassword;
    return false;
  }
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &parse_error);
  if (options == nullptr) {
    error = "cannot read the store's address: " +
            std::string(parse_error != nullptr ? parse_error : "out of memory");
    PQfreemem(parse_error);
    return false;
  }
  bool has_password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
        *option->val != '\0') {
      has_password = true;
    }
  }
  PQconninfoFree(options);
  if (has_password) error = kCarriesPassword;
  return !has_password;
}

}  // namespace

std::unique_ptr<StoreDialect> OpenPostgresDialect(const std::string& address, int connections,
                                                  std::chrono::milliseconds deadline,
                                                  std::string& error) {
  if (!AddressIsUsable(address, error)) return nullptr;
  return std::make_unique<PostgresDialect>(address, connections, deadline);
}

}  // namespace machinedata::store
