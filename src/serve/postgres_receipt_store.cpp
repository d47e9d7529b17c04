// The receipts in PostgreSQL, shared by several servers: a pool of libpq connections, statements
// with bound parameters only, ids from the database's sequence, and a lost connection retried.
#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "serve/receipt_store.h"

namespace machinedata::serve {
namespace {

// The schema, one step a version, the same tables as the SQLite store's. Texts and lines are
// bytes (bytea): they are kept exactly as received, whatever their encoding.
constexpr const char* kMigrations[ReceiptStore::kSchemaVersion] = {
    "CREATE TABLE receipt ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  received_at TEXT NOT NULL,"
    "  reference TEXT NOT NULL,"
    "  client_address TEXT NOT NULL,"
    "  status TEXT NOT NULL,"
    "  text BYTEA NOT NULL);"
    "CREATE TABLE receipt_line ("
    "  receipt_id BIGINT NOT NULL REFERENCES receipt(id),"
    "  reading INTEGER NOT NULL,"
    "  line BYTEA NOT NULL,"
    "  hardware_address BYTEA NOT NULL,"
    "  PRIMARY KEY (receipt_id, reading));"
    "CREATE INDEX receipt_by_reference ON receipt(reference, id);"
    "CREATE INDEX receipt_line_by_hardware_address ON receipt_line(hardware_address, receipt_id);",
    "ALTER TABLE receipt ADD COLUMN private_link_hash BYTEA;"
    "CREATE UNIQUE INDEX receipt_by_private_link ON receipt(private_link_hash);"
    "CREATE TABLE licence ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  receipt_id BIGINT NOT NULL REFERENCES receipt(id),"
    "  serial BIGINT NOT NULL,"
    "  product TEXT NOT NULL,"
    "  issued TEXT NOT NULL,"
    "  expires TEXT NOT NULL,"
    "  features BIGINT NOT NULL,"
    "  tolerance BIGINT NOT NULL,"
    "  text TEXT NOT NULL,"
    "  key_id BIGINT NOT NULL);"
    "CREATE INDEX licence_by_receipt ON licence(receipt_id, id);",
};

// Servers starting together take turns at creating or migrating the schema.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7245811)";

// Type ids of the parameters.
constexpr Oid kText = 25;
constexpr Oid kBytes = 17;
constexpr Oid kBigint = 20;

// How long a database that could not be reached is taken to be away before the next try.
constexpr std::chrono::seconds kAwayPause{1};

using ResultOwner = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A statement's parameters, each with its type; bytes are sent as they are (binary).
class Parameters {
 public:
  // Adds a parameter as text. libpq ignores the length of a text parameter and reads up to the
  // terminating zero, which std::string's data() supplies.
  Parameters& Text(const std::string& value) { return Add(value, kText, 0); }
  // Adds a parameter in binary with an explicit length, so zero bytes and backslashes in it need
  // no escaping.
  Parameters& Bytes(const std::string& value) { return Add(value, kBytes, 1); }
  // Goes out as decimal text, though results come back in binary: 42 is sent as "42" with the
  // bigint type and the server parses it.
  Parameters& Integer(std::int64_t value) { return Add(std::to_string(value), kBigint, 0); }

  // The number of the last parameter added, so count() + 1 is the $ number the next one will get;
  // InsertReceipt builds its SQL with that.
  int count() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  // The pointers lead into values_ itself, so they hold only until the next parameter is added or
  // this object goes. An empty string still gives a non-null pointer, so it arrives as an empty
  // value and not as NULL.
  std::vector<const char*> values() const {
    std::vector<const char*> pointers;
    for (const std::string& value : values_) pointers.push_back(value.data());
    return pointers;
  }
  std::vector<int> lengths() const {
    std::vector<int> sizes;
    for (const std::string& value : values_) sizes.push_back(static_cast<int>(value.size()));
    return sizes;
  }
  const int* formats() const { return formats_.data(); }

 private:
  Parameters& Add(std::string value, Oid type, int format) {
    values_.push_back(std::move(value));
    types_.push_back(type);
    formats_.push_back(format);
    return *this;
  }
  // Three parallel lists: entry i of each describes parameter $i+1. Add is the one place that
  // grows them, and it grows all three together.
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  std::vector<int> formats_;
};

// Runs the statement with its results in binary: bytes come back as they are.
ResultOwner Run(PGconn* connection, const char* sql, const Parameters& parameters = {}) {
  // Both arrays are kept in locals because libpq reads them through bare pointers during the call.
  const std::vector<const char*> values = parameters.values();
  const std::vector<int> lengths = parameters.lengths();
  // PQexecParams takes a single command per call, which is why the migrations, with several in one
  // string, go through PQexec instead. The last argument, 1, asks for binary results, which
  // Integer and Bytes rely on.
  return ResultOwner(PQexecParams(connection, sql, parameters.count(), parameters.types(),
                                  values.data(), lengths.data(), parameters.formats(), 1),
                     &PQclear);
}

// A statement without rows ends in COMMAND_OK and a query in TUPLES_OK, even when it finds
// nothing, so callers check PQntuples as well. A null result counts as a fatal error in libpq and
// so as a failure here.
bool Succeeded(const ResultOwner& result) {
  const ExecStatusType status = PQresultStatus(result.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Takes the length from libpq, since a bytea value may contain zero bytes. A NULL column has
// length 0 and gives an empty string.
std::string Bytes(const ResultOwner& result, int row, int column) {
  return std::string(PQgetvalue(result.get(), row, column), PQgetlength(result.get(), row, column));
}

// A bigint in binary: eight bytes, most significant first; 0 for NULL.
std::int64_t Integer(const ResultOwner& result, int row, int column) {
  // Any other width also gives 0, so a query must deliver a bigint: Migrate casts its integer
  // version column with ::bigint for this reason.
  if (PQgetisnull(result.get(), row, column) || PQgetlength(result.get(), row, column) != 8) {
    return 0;
  }
  // Reads the value as two 32-bit halves in network order. The bytes 00 00 00 01 00 00 00 02
  // become 1 and 2, and then (1 << 32) | 2 = 4294967298. Eight bytes of FF come out as -1.
  std::uint32_t halves[2];
  std::memcpy(halves, PQgetvalue(result.get(), row, column), sizeof halves);
  return static_cast<std::int64_t>((std::uint64_t{ntohl(halves[0])} << 32) | ntohl(halves[1]));
}

// The text of the connection's latest failure without its trailing newline. The next command on
// the connection replaces it, so it has to be fetched before a ROLLBACK is sent.
std::string ErrorOf(PGconn* connection) {
  std::string message = PQerrorMessage(connection);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// The column order here is the numbering ReadReceipt uses; change the two together. The trailing
// space lets a WHERE clause be appended directly.
constexpr char kReceiptColumns[] =
    "SELECT id, received_at, reference, client_address, status, text, private_link_hash "
    "FROM receipt ";

// Fills the receipt's own columns only; readings and licences come from LoadLines and
// LoadLicences.
Receipt ReadReceipt(const ResultOwner& result, int row) {
  Receipt receipt;
  receipt.id = Integer(result, row, 0);
  receipt.received_at = Bytes(result, row, 1);
  receipt.reference = Bytes(result, row, 2);
  receipt.client_address = Bytes(result, row, 3);
  // A status text other than the ambiguous one is read as decoded.
  receipt.status = Bytes(result, row, 4) == DecodeStatusName(DecodeStatus::kAmbiguous)
                       ? DecodeStatus::kAmbiguous
                       : DecodeStatus::kDecoded;
  receipt.text = Bytes(result, row, 5);
  // NULL in the database becomes an empty hash, the reverse of the NULLIF in InsertReceipt.
  receipt.private_link_hash = Bytes(result, row, 6);
  return receipt;
}

class PostgresReceiptStore : public ReceiptStore {
 public:
  PostgresReceiptStore(std::string address, int connections)
      : address_(std::move(address)), most_connections_(connections) {}
  // Closes the idle connections only. One still leased is not in this list, so every piece of work
  // must have ended before the store is destroyed.
  ~PostgresReceiptStore() override {
    for (PGconn* connection : idle_) PQfinish(connection);
  }

  // The first connection, and the schema brought up to date.
  bool Start(std::string& error);

  std::optional<Receipt> Find(std::int64_t id) override;
  std::optional<Receipt> FindByPrivateLink(const std::string& link_hash) override;
  bool AddLicence(const IssuedLicence& licence, std::string& error) override;
  std::vector<Receipt> List(const ReceiptFilter& filter, int offset, int limit,
                            std::int64_t& total) override;
  bool Available(std::string& reason) override;
  bool Import(const std::vector<Receipt>& receipts, std::string& error) override;
  std::string Durability() override;

 private:
  // A place in the pool taken for one piece of work, with its connection (none yet when the place
  // is new or its connection was given up), and given back.
  class Lease {
   public:
    // Waits in Take while all places are in use. Work that holds a lease must therefore not call a
    // method that takes another: with a pool of one it would wait for itself. Helpers such as
    // LoadLines are handed the connection instead.
    explicit Lease(PostgresReceiptStore& owner) : store(owner), connection(owner.Take()) {}
    // Gives back whatever the lease holds at the end, which may be a connection that Ready opened,
    // or none if Ready gave it up.
    ~Lease() { store.GiveBack(connection); }
    // A copy would give the same place back twice.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    PostgresReceiptStore& store;
    PGconn* connection;
  };

  PGconn* Take();
  void GiveBack(PGconn* connection);
  // A working connection in the lease: its own, reconnected when it was lost, or a new one; false
  // with the reason while the database is away.
  bool Ready(Lease& lease, std::string& error);
  // Runs the work on the lease's connection, and once more after reconnecting when the connection
  // was lost on the way.
  template <typename Work>
  bool WithConnection(Work work, std::string& error);

  void CommitBatch(const std::vector<PendingAdd*>& batch) override;
  // How a batch's transaction ended. kCommitted also covers a batch whose receipts were tried one
  // by one, where each carries its own result; kUnknown means that the connection broke during
  // COMMIT.
  enum class CommitEnd { kCommitted, kRolledBack, kUnknown };
  CommitEnd TryCommitBatch(PGconn* connection, const std::vector<PendingAdd*>& batch,
                           std::string& error);
  std::int64_t PreviousWithReference(const std::string& reference, std::int64_t before_id) override;
  std::int64_t PreviousWithHardwareAddress(const std::string& address,
                                           std::int64_t before_id) override;
  std::int64_t SingleInteger(const char* sql, const Parameters& parameters);
  bool LoadLines(PGconn* connection, std::vector<Receipt>& receipts);
  bool LoadLicences(PGconn* connection, std::vector<Receipt>& receipts);
  bool InsertLicence(PGconn* connection, const IssuedLicence& licence);
  // With keep_id the receipt is stored under the id it has, as Import needs; otherwise the
  // sequence chooses one. Either way receipt.id holds the stored id on success.
  bool InsertReceipt(PGconn* connection, Receipt& receipt, bool keep_id);
  bool Migrate(PGconn* connection, std::string& error);

  const std::string address_;
  const int most_connections_;

  // Guards the idle list, the count of places and the two away fields below. It is not held while
  // connecting or running statements.
  std::mutex pool_mutex_;
  std::condition_variable pool_changed_;
  std::vector<PGconn*> idle_;
  int places_taken_ = 0;  // places in the pool leased or idle
  // After a failed connection: not before this time again, and why.
  std::chrono::steady_clock::time_point away_until_{};
  std::string away_reason_;
};

PGconn* Connect(const std::string& address) {
  // Defaults first: what the address itself says comes after them and wins.
  const char* keywords[] = {"connect_timeout", "application_name", "client_encoding",
                            "keepalives_idle", "dbname",           nullptr};
  // Matched to the keywords by position, and both lists end with a null pointer.
  const char* values[] = {"3", "pasteline", "UTF8", "10", address.c_str(), nullptr};
  // The 1 has libpq expand dbname as a whole connection string or URI, so the address can set any
  // option. A failed attempt still returns an object, with its error in it; null means that memory
  // ran out. Callers check PQstatus.
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  // The server's notices (a table that is there already) are no news to the vendor's log.
  if (connection != nullptr)
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
  return connection;
}

PGconn* PostgresReceiptStore::Take() {
  std::unique_lock<std::mutex> lock(pool_mutex_);
  // Goes on when a connection lies idle or the pool may still grow. With a limit of 4, three
  // leased and one idle make four places taken, and the idle one is handed out.
  pool_changed_.wait(lock, [this] { return !idle_.empty() || places_taken_ < most_connections_; });
  // An idle connection is reused before a new place is opened. Its place stays counted in
  // places_taken_ while it moves between the idle list and a lease.
  if (!idle_.empty()) {
    PGconn* connection = idle_.back();
    idle_.pop_back();
    return connection;
  }
  // The place is reserved under the lock, but the connection is left for Ready to open, so a slow
  // connect does not hold up the whole pool.
  ++places_taken_;
  return nullptr;
}

void PostgresReceiptStore::GiveBack(PGconn* connection) {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  // A connection goes back even if it is broken, and the next lease's Ready resets it. Without
  // one, the place itself is released, so that the count does not creep up to the limit while the
  // database is away.
  if (connection != nullptr) {
    idle_.push_back(connection);
  } else {
    --places_taken_;
  }
  // One return makes room for exactly one waiter, whether by an idle connection or by a free
  // place.
  pool_changed_.notify_one();
}

bool PostgresReceiptStore::Ready(Lease& lease, std::string& error) {
  // PQstatus reports what libpq last saw and sends nothing. A connection the server has dropped
  // can still look fine here and fail at its first statement, which is why WithConnection has a
  // second attempt.
  if (lease.connection != nullptr && PQstatus(lease.connection) == CONNECTION_OK) return true;
  {
    // Within the pause after a failed connect, callers get the earlier reason at once instead of
    // each waiting for a timeout. A failure at second 10 turns away attempts until second 11.
    // Working connections have already passed above.
    std::lock_guard<std::mutex> lock(pool_mutex_);
    if (std::chrono::steady_clock::now() < away_until_) {
      error = away_reason_;
      return false;
    }
  }
  if (lease.connection != nullptr) {
    // PQreset reconnects with the same settings and keeps the same PGconn, so the lease's pointer
    // stays valid. The lock is free during this and the connect below, as both can take seconds.
    PQreset(lease.connection);
  } else {
    lease.connection = Connect(address_);
  }
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (lease.connection != nullptr && PQstatus(lease.connection) == CONNECTION_OK) {
    // A success ends the pause for everyone, since the clock's epoch lies in the past.
    away_until_ = {};
    return true;
  }
  // The message is copied out first, because PQfinish frees the connection that holds it.
  error = "the database is away: " +
          (lease.connection != nullptr ? ErrorOf(lease.connection) : std::string("out of memory"));
  PQfinish(lease.connection);
  // Cleared so that the Lease's destructor frees the place and does not put a closed connection
  // into the idle list.
  lease.connection = nullptr;
  away_until_ = std::chrono::steady_clock::now() + kAwayPause;
  away_reason_ = error;
  return false;
}

// The work can run twice, so it must set its results afresh each time, as List does by clearing
// its receipts. It returns true when there is nothing to retry, even if it found nothing.
template <typename Work>
bool PostgresReceiptStore::WithConnection(Work work, std::string& error) {
  Lease lease(*this);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Ready(lease, error)) return false;
    if (work(lease.connection, error)) return true;
    // A failure on a live connection comes from the statement or its data and would repeat, so
    // only a lost connection leads to the second attempt. Ready then resets it.
    if (PQstatus(lease.connection) != CONNECTION_BAD) return false;
  }
  return false;
}

bool PostgresReceiptStore::Migrate(PGconn* connection, std::string& error) {
  // Reads the error before rolling back, since the ROLLBACK would overwrite it.
  const auto fail = [&](const std::string& what) {
    error = what + ": " + ErrorOf(connection);
    ResultOwner rollback(PQexec(connection, "ROLLBACK"), &PQclear);
    return false;
  };
  // The lock belongs to the transaction and is held until COMMIT or ROLLBACK. It is taken before
  // the version table is created or read, so a second server waits here and then sees the version
  // the first one left.
  if (!Succeeded(Run(connection, "BEGIN")) || !Succeeded(Run(connection, kSchemaLock)) ||
      !Succeeded(Run(connection,
                     "CREATE TABLE IF NOT EXISTS pasteline_schema (version INTEGER NOT NULL)"))) {
    return fail("cannot read the store's schema version");
  }
  ResultOwner version = Run(connection, "SELECT max(version)::bigint FROM pasteline_schema");
  if (!Succeeded(version)) return fail("cannot read the store's schema version");
  // A new database has no row, so max() is NULL and found is 0: every step runs. A store at
  // version 1 starts with kMigrations[1].
  const std::int64_t found = Integer(version, 0, 0);
  // Tables from a newer program are left untouched, as this one has no step for them.
  if (found > kSchemaVersion) {
    ResultOwner rollback(PQexec(connection, "ROLLBACK"), &PQclear);
    error = "the store has schema version " + std::to_string(found) +
            ", newer than this pasteline's " + std::to_string(kSchemaVersion);
    return false;
  }
  if (found == kSchemaVersion) {
    // Nothing needs writing, and the rollback also releases the schema lock.
    ResultOwner rollback(PQexec(connection, "ROLLBACK"), &PQclear);
    return true;
  }
  for (std::int64_t step = found; step < kSchemaVersion; ++step) {
    // PostgreSQL undoes table changes with their transaction, so a step that fails leaves neither
    // half of its tables nor those of the steps before it.
    ResultOwner migrated(PQexec(connection, kMigrations[step]), &PQclear);
    if (!Succeeded(migrated)) return fail("cannot create the store's tables");
  }
  // Replaces the old row, so the table holds the one current version, committed together with the
  // tables it describes.
  if (!Succeeded(Run(connection, "DELETE FROM pasteline_schema")) ||
      !Succeeded(Run(connection, "INSERT INTO pasteline_schema (version) VALUES ($1)",
                     Parameters().Integer(kSchemaVersion))) ||
      !Succeeded(Run(connection, "COMMIT"))) {
    return fail("cannot create the store's tables");
  }
  return true;
}

bool PostgresReceiptStore::Start(std::string& error) {
  Lease lease(*this);
  // Migrate needs the working connection that Ready puts into the lease, so it runs only after
  // Ready succeeds.
  return Ready(lease, error) && Migrate(lease.connection, error);
}

// The receipt and its readings in one statement, one round trip.
bool PostgresReceiptStore::InsertReceipt(PGconn* connection, Receipt& receipt, bool keep_id) {
  // These six are $1 to $6. An empty link hash is turned into NULL by the NULLIF in the SQL: the
  // unique index accepts many NULLs but only one empty value.
  Parameters parameters;
  parameters.Text(receipt.received_at)
      .Text(receipt.reference)
      .Text(receipt.client_address)
      .Text(std::string(DecodeStatusName(receipt.status)))
      .Bytes(receipt.text)
      .Bytes(receipt.private_link_hash);
  std::string sql =
      keep_id ? "WITH added AS (INSERT INTO receipt (received_at, reference, client_address, "
                "status, text, private_link_hash, id) VALUES ($1, $2, $3, $4, $5, "
                "NULLIF($6, ''::bytea), $7) RETURNING id)"
              : "WITH added AS (INSERT INTO receipt (received_at, reference, client_address, "
                "status, text, private_link_hash) VALUES ($1, $2, $3, $4, $5, "
                "NULLIF($6, ''::bytea)) RETURNING id)";
  // Must come before the readings, as the SQL above already names the id $7. The readings then
  // start at $8, or at $7 when no id is kept.
  if (keep_id) parameters.Integer(receipt.id);
  // Without readings this part is left out, because VALUES needs at least one row.
  if (!receipt.readings.empty()) {
    sql +=
        ", lines AS (INSERT INTO receipt_line (receipt_id, reading, line, hardware_address) "
        "SELECT added.id, given.reading, given.line, given.hardware_address FROM added, (VALUES ";
    for (std::size_t reading = 0; reading < receipt.readings.size(); ++reading) {
      // Each reading takes three numbers. For a new receipt the first gives ($7::integer, $8, $9)
      // and the second ($10::integer, $11, $12).
      const int first = parameters.count() + 1;
      sql += (reading > 0 ? ", ($" : "($") + std::to_string(first) + "::integer, $" +
             std::to_string(first + 1) + ", $" + std::to_string(first + 2) + ")";
      // Readings are numbered from 1 in their order in the receipt; LoadLines sorts by this number
      // to restore that order.
      parameters.Integer(static_cast<std::int64_t>(reading + 1))
          .Bytes(receipt.readings[reading].line)
          .Bytes(HardwareAddressOf(receipt.readings[reading]));
    }
    sql += ") AS given (reading, line, hardware_address))";
  }
  // The final SELECT returns the new id. PostgreSQL carries out the insert of the lines although
  // nothing selects from it.
  sql += " SELECT id FROM added";
  ResultOwner inserted = Run(connection, sql.c_str(), parameters);
  if (!Succeeded(inserted) || PQntuples(inserted.get()) != 1) return false;
  receipt.id = Integer(inserted, 0, 0);
  return true;
}

// One transaction for the batch. A receipt that cannot be stored undoes the transaction: each
// receipt of the batch is then tried in a transaction of its own, so that it leaves the others in.
PostgresReceiptStore::CommitEnd PostgresReceiptStore::TryCommitBatch(
    PGconn* connection, const std::vector<PendingAdd*>& batch, std::string& error) {
  // Takes the error before the ROLLBACK replaces it. On a broken connection the ROLLBACK fails
  // too, but the server drops an uncommitted transaction by itself.
  const auto roll_back = [&] {
    error = ErrorOf(connection);
    ResultOwner rollback(PQexec(connection, "ROLLBACK"), &PQclear);
    return CommitEnd::kRolledBack;
  };
  if (!Succeeded(Run(connection, "BEGIN"))) return roll_back();
  for (PendingAdd* add : batch) {
    // Clears what an earlier attempt left, since CommitBatch reads an empty error as part of the
    // stored batch.
    add->error.clear();
    if (InsertReceipt(connection, *add->receipt, false)) continue;
    // A batch of one has nobody to be separated from, and this also ends the recursion below. On a
    // lost connection the whole batch goes back to CommitBatch, which may reconnect and try again.
    if (batch.size() == 1 || PQstatus(connection) == CONNECTION_BAD) return roll_back();
    // After an error PostgreSQL refuses further statements until the transaction ends, so it is
    // rolled back before the receipts are tried alone.
    roll_back();
    for (PendingAdd* alone : batch) {
      if (PQstatus(connection) == CONNECTION_BAD) {
        alone->error = "the connection to the database was lost";
        continue;
      }
      // With a batch of three whose second receipt is refused, the first and third are stored in
      // their own transactions and the second keeps its reason in its error. Ids given in the
      // undone transaction are replaced by new ones.
      TryCommitBatch(connection, {alone}, alone->error);
    }
    // Each receipt's own outcome is final: none may be tried again with the whole batch.
    return CommitEnd::kCommitted;
  }
  if (!Succeeded(Run(connection, "COMMIT"))) {
    error = ErrorOf(connection);
    // An error on a live connection is the server's answer that nothing was stored. If the
    // connection broke, the COMMIT may or may not have taken effect.
    return PQstatus(connection) == CONNECTION_BAD ? CommitEnd::kUnknown : CommitEnd::kRolledBack;
  }
  // Set only after COMMIT has succeeded, so no receipt is reported as stored while it could still
  // be undone.
  for (PendingAdd* add : batch) add->stored = true;
  return CommitEnd::kCommitted;
}

void PostgresReceiptStore::CommitBatch(const std::vector<PendingAdd*>& batch) {
  Lease lease(*this);
  std::string error;
  // At most two attempts. The lease is held across both, so Ready can reconnect in the same place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Ready(lease, error)) break;
    const CommitEnd end = TryCommitBatch(lease.connection, batch, error);
    if (end == CommitEnd::kCommitted) return;
    if (end == CommitEnd::kUnknown) {
      // The commit went out and its answer was lost: whether it was made shows in the database.
      PendingAdd* stored_one = nullptr;
      for (PendingAdd* add : batch) {
        if (add->error.empty() && stored_one == nullptr) stored_one = add;
      }
      std::string why;
      if (stored_one == nullptr || !Ready(lease, why)) break;
      // One receipt answers for all, since a transaction is stored whole or not at all. The
      // sequence does not hand out an id again after a rollback, so a row with this id comes from
      // this very transaction.
      ResultOwner found = Run(lease.connection, "SELECT id FROM receipt WHERE id = $1",
                              Parameters().Integer(stored_one->receipt->id));
      if (!Succeeded(found)) break;
      if (PQntuples(found.get()) == 1) {
        for (PendingAdd* add : batch) add->stored = add->error.empty();
        return;
      }
      continue;
    }
    // With the connection still up, the database refused the batch, and sending it again would
    // bring the same answer.
    if (PQstatus(lease.connection) != CONNECTION_BAD) break;
  }
  // Reached when no attempt succeeded. A receipt with a reason of its own keeps it, and the others
  // get the batch's.
  for (PendingAdd* add : batch) {
    add->stored = false;
    if (add->error.empty()) add->error = error;
  }
}

bool PostgresReceiptStore::LoadLines(PGconn* connection, std::vector<Receipt>& receipts) {
  if (receipts.empty()) return true;
  // Builds an array literal such as {12,7,3}, so one parameter carries any number of ids and one
  // query serves a whole page.
  std::string ids = "{";
  for (const Receipt& receipt : receipts) {
    ids += (ids.size() > 1 ? "," : "") + std::to_string(receipt.id);
  }
  ids += "}";
  ResultOwner lines = Run(connection,
                          "SELECT receipt_id, line FROM receipt_line "
                          "WHERE receipt_id = ANY($1::bigint[]) ORDER BY receipt_id, reading",
                          Parameters().Text(ids));
  if (!Succeeded(lines)) return false;
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (int row = 0; row < PQntuples(lines.get()); ++row) {
    rows.emplace_back(Integer(lines, row, 0), Bytes(lines, row, 1));
  }
  for (Receipt& receipt : receipts) {
    // The rows are sorted by receipt id, so a binary search finds each receipt's first row
    // whatever order the receipts are in; List has them newest first.
    const auto first = std::lower_bound(rows.begin(), rows.end(), receipt.id,
                                        [](const std::pair<std::int64_t, std::string>& row,
                                           std::int64_t id) { return row.first < id; });
    std::vector<std::string> stored;
    for (auto row = first; row != rows.end() && row->first == receipt.id; ++row) {
      stored.push_back(row->second);
    }
    // Only the raw lines are read back, and the readings are made from them again. A receipt
    // without lines gets the result for an empty list.
    receipt.readings = ReadingsOf(stored);
  }
  return true;
}

std::optional<Receipt> PostgresReceiptStore::Find(std::int64_t id) {
  std::optional<Receipt> found;
  std::string error;
  WithConnection(
      [&](PGconn* connection, std::string&) {
        ResultOwner select =
            Run(connection, (std::string(kReceiptColumns) + "WHERE id = $1").c_str(),
                Parameters().Integer(id));
        if (!Succeeded(select)) return false;
        // No such receipt is a valid answer and not a failure. The caller gets an empty result
        // both then and when the database cannot be read.
        if (PQntuples(select.get()) != 1) return true;
        std::vector<Receipt> receipts = {ReadReceipt(select, 0)};
        if (!LoadLines(connection, receipts) || !LoadLicences(connection, receipts)) return false;
        found = std::move(receipts.front());
        return true;
      },
      error);
  return found;
}

// An empty hash matches nothing, because InsertReceipt stores it as NULL and NULL equals no value.
std::optional<Receipt> PostgresReceiptStore::FindByPrivateLink(const std::string& link_hash) {
  std::optional<Receipt> found;
  std::string error;
  WithConnection(
      [&](PGconn* connection, std::string&) {
        ResultOwner select =
            Run(connection, (std::string(kReceiptColumns) + "WHERE private_link_hash = $1").c_str(),
                Parameters().Bytes(link_hash));
        if (!Succeeded(select)) return false;
        // Without a receipt, its lines and licences are looked for under an id no receipt has.
        const bool there = PQntuples(select.get()) == 1;
        std::vector<Receipt> receipts = {there ? ReadReceipt(select, 0) : Receipt{}};
        if (!LoadLines(connection, receipts) || !LoadLicences(connection, receipts)) return false;
        if (there) found = std::move(receipts.front());
        return true;
      },
      error);
  return found;
}

bool PostgresReceiptStore::InsertLicence(PGconn* connection, const IssuedLicence& licence) {
  return Succeeded(
      Run(connection,
          "INSERT INTO licence (receipt_id, serial, product, issued, expires, features, "
          "tolerance, text, key_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
          Parameters()
              .Integer(licence.receipt_id)
              .Integer(licence.serial)
              .Text(licence.product)
              .Text(licence.issued)
              .Text(licence.expires)
              .Integer(licence.features)
              .Integer(licence.tolerance)
              .Text(licence.text)
              .Integer(licence.key_id)));
}

bool PostgresReceiptStore::AddLicence(const IssuedLicence& licence, std::string& error) {
  // Kept outside the work so that a missing receipt can be told from a failed statement once
  // WithConnection has returned.
  bool there = true;
  const bool added = WithConnection(
      [&](PGconn* connection, std::string& why) {
        ResultOwner found = Run(connection, "SELECT id FROM receipt WHERE id = $1",
                                Parameters().Integer(licence.receipt_id));
        if (!Succeeded(found)) {
          why = ErrorOf(connection);
          return false;
        }
        there = PQntuples(found.get()) == 1;
        // The connection is fine at this point, so returning false does not cause a second
        // attempt. The reason is filled in at the end.
        if (!there) return false;
        if (InsertLicence(connection, licence)) return true;
        why = ErrorOf(connection);
        return false;
      },
      error);
  if (!there) error = "no such receipt";
  return added;
}

bool PostgresReceiptStore::LoadLicences(PGconn* connection, std::vector<Receipt>& receipts) {
  if (receipts.empty()) return true;
  std::string ids = "{";
  for (const Receipt& receipt : receipts) {
    ids += (ids.size() > 1 ? "," : "") + std::to_string(receipt.id);
  }
  ids += "}";
  ResultOwner rows =
      Run(connection,
          "SELECT receipt_id, serial, product, issued, expires, features, tolerance, "
          "text, key_id FROM licence WHERE receipt_id = ANY($1::bigint[]) "
          "ORDER BY receipt_id, id",
          Parameters().Text(ids));
  if (!Succeeded(rows)) return false;
  // Emptied only after the query has succeeded; the rows are then appended in the order of their
  // ids.
  for (Receipt& receipt : receipts) receipt.licences.clear();
  for (int row = 0; row < PQntuples(rows.get()); ++row) {
    IssuedLicence licence;
    licence.receipt_id = Integer(rows, row, 0);
    // The column is a bigint because a 32-bit unsigned value such as 4294967295 does not fit
    // PostgreSQL's signed integer; the cast brings it back.
    licence.serial = static_cast<std::uint32_t>(Integer(rows, row, 1));
    licence.product = Bytes(rows, row, 2);
    licence.issued = Bytes(rows, row, 3);
    licence.expires = Bytes(rows, row, 4);
    licence.features = static_cast<std::uint32_t>(Integer(rows, row, 5));
    licence.tolerance = static_cast<int>(Integer(rows, row, 6));
    licence.text = Bytes(rows, row, 7);
    licence.key_id = static_cast<int>(Integer(rows, row, 8));
    for (Receipt& receipt : receipts) {
      if (receipt.id == licence.receipt_id) receipt.licences.push_back(licence);
    }
  }
  return true;
}

std::vector<Receipt> PostgresReceiptStore::List(const ReceiptFilter& filter, int offset, int limit,
                                                std::int64_t& total) {
  // An empty filter value switches its condition off, so two empty ones select every receipt. The
  // count and the page share this text and therefore the numbers $1 and $2.
  constexpr char kWhere[] =
      "WHERE ($1 = '' OR reference = $1) AND (length($2) = 0 OR EXISTS (SELECT 1 FROM "
      "receipt_line WHERE receipt_line.receipt_id = receipt.id AND "
      "receipt_line.hardware_address = $2)) ";
  std::vector<Receipt> receipts;
  total = 0;
  std::string error;
  WithConnection(
      [&](PGconn* connection, std::string&) {
        // A first attempt that lost its connection may have left rows here.
        receipts.clear();
        const Parameters filters =
            Parameters().Text(filter.reference).Bytes(filter.hardware_address);
        ResultOwner count = Run(
            connection, (std::string("SELECT count(*) FROM receipt ") + kWhere).c_str(), filters);
        if (!Succeeded(count)) return false;
        total = Integer(count, 0, 0);
        Parameters page = filters;
        // The limit becomes $3 and the offset $4, in the order they are added. A limit of 10 with
        // an offset of 20 gives the 21st to 30th newest.
        page.Integer(limit).Integer(offset);
        ResultOwner select = Run(
            connection,
            (std::string(kReceiptColumns) + kWhere + "ORDER BY id DESC LIMIT $3 OFFSET $4").c_str(),
            page);
        if (!Succeeded(select)) return false;
        for (int row = 0; row < PQntuples(select.get()); ++row) {
          receipts.push_back(ReadReceipt(select, row));
        }
        return LoadLines(connection, receipts) && LoadLicences(connection, receipts);
      },
      error);
  return receipts;
}

// For queries that return one bigint. max() over no rows still returns one row, holding NULL,
// which becomes 0; a database that cannot be read gives 0 as well.
std::int64_t PostgresReceiptStore::SingleInteger(const char* sql, const Parameters& parameters) {
  std::int64_t value = 0;
  std::string error;
  WithConnection(
      [&](PGconn* connection, std::string&) {
        ResultOwner select = Run(connection, sql, parameters);
        if (!Succeeded(select) || PQntuples(select.get()) != 1) return false;
        value = Integer(select, 0, 0);
        return true;
      },
      error);
  return value;
}

std::int64_t PostgresReceiptStore::PreviousWithReference(const std::string& reference,
                                                         std::int64_t before_id) {
  // Looks strictly below before_id, so a receipt does not find itself. With ids 3, 8 and 12 under
  // one reference, before_id 12 gives 8 and before_id 3 gives 0.
  return SingleInteger("SELECT max(id) FROM receipt WHERE reference = $1 AND id < $2",
                       Parameters().Text(reference).Integer(before_id));
}

std::int64_t PostgresReceiptStore::PreviousWithHardwareAddress(const std::string& address,
                                                               std::int64_t before_id) {
  return SingleInteger(
      "SELECT max(receipt_id) FROM receipt_line WHERE hardware_address = $1 AND receipt_id < $2",
      Parameters().Bytes(address).Integer(before_id));
}

bool PostgresReceiptStore::Available(std::string& reason) {
  return WithConnection(
      [](PGconn* connection, std::string& error) {
        // Needs a real round trip, as PQstatus alone would not notice a server that has gone.
        if (Succeeded(Run(connection, "SELECT 1"))) return true;
        error = "the database does not answer: " + ErrorOf(connection);
        return false;
      },
      reason);
}

// Returns the server's own setting, for example "synchronous_commit=on", or an empty string if it
// could not be asked.
std::string PostgresReceiptStore::Durability() {
  std::string durability;
  std::string error;
  WithConnection(
      [&durability](PGconn* connection, std::string& why) {
        ResultOwner result = Run(connection, "SHOW synchronous_commit");
        if (!Succeeded(result) || PQntuples(result.get()) != 1) {
          why = ErrorOf(connection);
          return false;
        }
        durability = "synchronous_commit=" + Bytes(result, 0, 0);
        return true;
      },
      error);
  return durability;
}

// Copies everything in one transaction or nothing, without a second attempt. Inserting given ids
// does not move the sequence, so it is set at the end: after a highest id of 41 the next receipt
// gets 42.
bool PostgresReceiptStore::Import(const std::vector<Receipt>& receipts, std::string& error) {
  Lease lease(*this);
  if (!Ready(lease, error)) return false;
  PGconn* connection = lease.connection;
  const auto fail = [&](const std::string& what) {
    error = what;
    ResultOwner rollback(PQexec(connection, "ROLLBACK"), &PQclear);
    return false;
  };
  // The lock comes before the count. It keeps other writers out until the transaction ends, so a
  // store found empty stays empty, while plain reads go on.
  if (!Succeeded(Run(connection, "BEGIN")) ||
      !Succeeded(Run(connection, "LOCK TABLE receipt IN EXCLUSIVE MODE"))) {
    return fail(ErrorOf(connection));
  }
  ResultOwner count = Run(connection, "SELECT count(*) FROM receipt");
  if (!Succeeded(count)) return fail(ErrorOf(connection));
  if (Integer(count, 0, 0) != 0) return fail("the store is not empty");
  for (const Receipt& receipt : receipts) {
    Receipt copy = receipt;
    // Works on a copy because InsertReceipt writes the id back. An id of 0 or less is refused
    // before anything is sent.
    bool copied = copy.id > 0 && InsertReceipt(connection, copy, true);
    for (const IssuedLicence& licence : receipt.licences) {
      // Licences refer to the receipt by id, so the receipt has to go in first; after one failure
      // the rest are skipped.
      copied = copied && InsertLicence(connection, licence);
    }
    if (!copied) {
      return fail("cannot copy receipt " + std::to_string(receipt.id) + ": " + ErrorOf(connection));
    }
  }
  // New receipts are numbered after the copied ones.
  if (!Succeeded(Run(connection,
                     "SELECT setval(pg_get_serial_sequence('receipt', 'id'), max(id)) FROM receipt "
                     "HAVING count(*) > 0")) ||
      !Succeeded(Run(connection, "COMMIT"))) {
    return fail(ErrorOf(connection));
  }
  return true;
}

}  // namespace

std::unique_ptr<ReceiptStore> OpenPostgresReceiptStore(const std::string& address, int connections,
                                                       std::string& error) {
  char* parse_error = nullptr;
  // Parses the address without connecting and fills in only what the address itself says, so a
  // password from the environment is not seen here.
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &parse_error);
  if (options == nullptr) {
    error = "cannot read the store's address: " +
            std::string(parse_error != nullptr ? parse_error : "out of memory");
    // libpq allocated the message, so libpq frees it, after it has been copied into error.
    PQfreemem(parse_error);
    return nullptr;
  }
  bool has_password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
        *option->val != '\0') {
      has_password = true;
    }
  }
  PQconninfoFree(options);
  if (has_password) {
    error =
        "the store's address carries a password, which would show on the command line: give it "
        "in a password file (PGPASSFILE) or in PGPASSWORD instead";
    return nullptr;
  }
  // The store is handed out only once Start has connected and brought the schema up to date;
  // otherwise it is destroyed here and the caller gets null.
  auto store = std::make_unique<PostgresReceiptStore>(address, connections);
  if (!store->Start(error)) {
    error = "cannot open the store " + address + ": " + error;
    return nullptr;
  }
  return store;
}

}  // namespace machinedata::serve
