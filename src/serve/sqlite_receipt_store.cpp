// The receipts in SQLite: statements with bound parameters only, one connection behind a lock.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "serve/receipt_store.h"

namespace machinedata::serve {
namespace {

// The schema, one step a version; a store is brought up to date one step after another.
constexpr const char* kMigrations[ReceiptStore::kSchemaVersion] = {
    "CREATE TABLE receipt ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  received_at TEXT NOT NULL,"
    "  reference TEXT NOT NULL,"
    "  client_address TEXT NOT NULL,"
    "  status TEXT NOT NULL,"
    "  text BLOB NOT NULL);"
    "CREATE TABLE receipt_line ("
    "  receipt_id INTEGER NOT NULL REFERENCES receipt(id),"
    "  reading INTEGER NOT NULL,"
    "  line BLOB NOT NULL,"
    "  hardware_address TEXT NOT NULL,"
    "  PRIMARY KEY (receipt_id, reading));"
    "CREATE INDEX receipt_by_reference ON receipt(reference, id);"
    "CREATE INDEX receipt_line_by_hardware_address ON receipt_line(hardware_address, receipt_id);",
    "ALTER TABLE receipt ADD COLUMN private_link_hash BLOB;"
    "CREATE UNIQUE INDEX receipt_by_private_link ON receipt(private_link_hash);"
    "CREATE TABLE licence ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  receipt_id INTEGER NOT NULL REFERENCES receipt(id),"
    "  serial INTEGER NOT NULL,"
    "  product TEXT NOT NULL,"
    "  issued TEXT NOT NULL,"
    "  expires TEXT NOT NULL,"
    "  features INTEGER NOT NULL,"
    "  tolerance INTEGER NOT NULL,"
    "  text TEXT NOT NULL,"
    "  key_id INTEGER NOT NULL);"
    "CREATE INDEX licence_by_receipt ON licence(receipt_id, id);",
};

// One prepared statement, finalized when it goes.
class Statement {
 public:
  // The SQL is read up to its terminating zero, and SQLite keeps a copy of its own, so callers may
  // pass the c_str() of a temporary string. A failed prepare is not reported here: it leaves
  // statement_ null, which Step() turns into SQLITE_ERROR.
  Statement(sqlite3* database, const char* sql) {
    if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no case of its own. A
  // statement must go before its connection: sqlite3_close refuses to close while one is left.
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so a temporary may be
  // bound, as InsertReceipt does with the status name. Parameters count from 1, while the columns
  // of Integer() and Bytes() count from 0.
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // The type matters as much as the bytes: SQLite never finds a blob equal to a text. A column
  // written with BindBlob, such as private_link_hash, must also be looked up with it.
  Statement& BindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_ERROR; }
  // NULL reads as 0; the two Previous... methods rely on this when max() finds no row.
  std::int64_t Integer(int column) { return sqlite3_column_int64(statement_, column); }
  // Copies the value, since SQLite's pointer holds only until the next step or finalize. The
  // length comes from SQLite, so zero bytes within a pasted text are kept. NULL and a blob of no
  // length both give a null pointer and become an empty string.
  std::string Bytes(int column) {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Runs all the statements of sql, separated by semicolons, and stops at the first that fails; a
// migration step depends on this. The error is written only on failure, so callers that clean up
// after a failure pass another string to keep the first cause.
bool Execute(sqlite3* database, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(database, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(database);
  sqlite3_free(message);
  return false;
}

// ReadReceipt takes these columns by position, 0 to 6, so a change of order here needs the same
// change there. The space at the end lets a WHERE clause be appended.
constexpr char kReceiptColumns[] =
    "SELECT id, received_at, reference, client_address, status, text, private_link_hash "
    "FROM receipt ";

// Call it only after Step() gave SQLITE_ROW. It fills the receipt's own row; readings and licences
// come from LoadLines and LoadLicences, which need the id set here.
Receipt ReadReceipt(Statement& statement) {
  Receipt receipt;
  receipt.id = statement.Integer(0);
  receipt.received_at = statement.Bytes(1);
  receipt.reference = statement.Bytes(2);
  receipt.client_address = statement.Bytes(3);
  receipt.status = statement.Bytes(4) == DecodeStatusName(DecodeStatus::kAmbiguous)
                       ? DecodeStatus::kAmbiguous
                       : DecodeStatus::kDecoded;
  receipt.text = statement.Bytes(5);
  // A receipt without a private link has NULL here and reads back as an empty hash, the reverse of
  // the NULLIF in InsertReceipt.
  receipt.private_link_hash = statement.Bytes(6);
  return receipt;
}

// The tables and columns this program reads and writes are there.
bool CheckTables(sqlite3* database, std::string& error) {
  // Preparing is enough: SQLite resolves each table and column name then, and an unknown one
  // fails. The queries are never stepped, so the cost does not grow with the store.
  for (const char* query :
       {"SELECT id, received_at, reference, client_address, status, text, private_link_hash "
        "FROM receipt LIMIT 0",
        "SELECT receipt_id, reading, line, hardware_address FROM receipt_line LIMIT 0",
        "SELECT id, receipt_id, serial, product, issued, expires, features, tolerance, text, "
        "key_id "
        "FROM licence LIMIT 0"}) {
    sqlite3_stmt* statement = nullptr;
    const bool found = sqlite3_prepare_v2(database, query, -1, &statement, nullptr) == SQLITE_OK;
    // After a failed prepare the statement is null and this does nothing, so sqlite3_errmsg below
    // still gives the reason of the prepare.
    sqlite3_finalize(statement);
    if (!found) {
      error = std::string("its tables are not the ones this pasteline writes: ") +
              sqlite3_errmsg(database);
      return false;
    }
  }
  return true;
}

// The tables are the ones this program uses, and the file takes a write.
bool CheckUsable(sqlite3* database, std::string& error) {
  if (!CheckTables(database, error)) return false;
  std::string ignored;
  // Opening can succeed on a write-protected file, as SQLite then falls back to reading only. So a
  // write is tried: the version is set to the value it already has, in a transaction that is
  // rolled back, and the store stays as it was.
  if (!Execute(database, "BEGIN IMMEDIATE", error) ||
      !Execute(database,
               ("PRAGMA user_version = " + std::to_string(ReceiptStore::kSchemaVersion)).c_str(),
               error)) {
    // If BEGIN itself failed, this fails too; its message goes to ignored so that error keeps the
    // first cause.
    Execute(database, "ROLLBACK", ignored);
    error = "it cannot be written: " + error;
    return false;
  }
  return Execute(database, "ROLLBACK", error);
}

// The public methods that use the connection, CommitBatch and the Previous... methods take mutex_
// themselves. LoadLines, LoadLicences, InsertLicence and InsertReceipt do not: their caller must
// hold it. The mutex is not recursive, so a method that holds it must not call one that takes it.
class SqliteReceiptStore : public ReceiptStore {
 public:
  // Takes over the connection, which the destructor closes.
  explicit SqliteReceiptStore(sqlite3* database) : database_(database) {}
  ~SqliteReceiptStore() override { sqlite3_close(database_); }

  std::optional<Receipt> Find(std::int64_t id) override;
  std::optional<Receipt> FindByPrivateLink(const std::string& link_hash) override;
  bool AddLicence(const IssuedLicence& licence, std::string& error) override;
  std::vector<Receipt> List(const ReceiptFilter& filter, int offset, int limit,
                            std::int64_t& total) override;
  // Answers without touching the connection or the string; the tables and a write were checked
  // when the store was opened.
  bool Available(std::string&) override { return true; }
  bool Import(const std::vector<Receipt>& receipts, std::string& error) override;
  std::string Durability() override;

 private:
  void CommitBatch(const std::vector<PendingAdd*>& batch) override;
  std::int64_t PreviousWithReference(const std::string& reference, std::int64_t before_id) override;
  std::int64_t PreviousWithHardwareAddress(const std::string& address,
                                           std::int64_t before_id) override;
  bool LoadLines(Receipt& receipt);
  bool LoadLicences(Receipt& receipt);
  bool InsertLicence(const IssuedLicence& licence);
  // With its id when it has one (an import), else with a new one.
  bool InsertReceipt(Receipt& receipt);

  std::mutex mutex_;  // the connection
  sqlite3* database_;
};

}  // namespace

// Returns null with error set when a step fails. The order counts: the connection is set up first,
// then the schema version is read, the migrations run, and the result is checked for use.
std::unique_ptr<ReceiptStore> OpenSqliteReceiptStore(const std::string& path, std::string& error) {
  // A new store is readable by its owner only; SQLite gives its journal files the same mode.
  if (const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      created >= 0) {
    // The file is left empty, which SQLite takes as a new database. With O_EXCL an existing file
    // makes open fail, and that file keeps its mode; other failures, such as a missing directory,
    // show up in sqlite3_open_v2 below.
    close(created);
  }
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    error = "cannot open the store " + path + ": " +
            (database != nullptr ? sqlite3_errmsg(database) : "out of memory");
    // A failed open usually still hands out a connection, which holds the message and has to be
    // closed, so the message is copied first. Closing a null one does nothing.
    sqlite3_close(database);
    return nullptr;
  }
  // From here the store owns the connection and each early return closes it. It is declared before
  // the version statement, so that statement is destroyed first and the close is not refused.
  auto store = std::make_unique<SqliteReceiptStore>(database);
  sqlite3_busy_timeout(database, 5000);
  // WAL and a full sync: a receipt acknowledged to a client survives a crash of the server or of
  // the machine.
  if (!Execute(database, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", error)) {
    error = "cannot use the store " + path + ": " + error;
    return nullptr;
  }
  Statement version(database, "PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) {
    error = "cannot read the store " + path + ": " + sqlite3_errmsg(database);
    return nullptr;
  }
  const std::int64_t found = version.Integer(0);
  // Refused before any migration: this program cannot know what a later schema expects of its
  // rows.
  if (found > ReceiptStore::kSchemaVersion) {
    error = "the store " + path + " has schema version " + std::to_string(found) +
            ", newer than this pasteline's " + std::to_string(ReceiptStore::kSchemaVersion);
    return nullptr;
  }
  if (found < ReceiptStore::kSchemaVersion) {
    std::string why;
    // One transaction holds all the steps and the new version number. SQLite rolls back table
    // changes as it does rows, so a failure midway leaves the old schema with its old number.
    bool migrated = Execute(database, "BEGIN IMMEDIATE", why);
    // The version found is the index of the first step still to run. A new file has version 0 and
    // starts at kMigrations[0]; a store at version 1 starts at kMigrations[1], which adds the
    // private link column and the licence table.
    for (std::int64_t step = found; migrated && step < ReceiptStore::kSchemaVersion; ++step) {
      migrated = Execute(database, kMigrations[step], why);
    }
    const std::string set_version =
        "PRAGMA user_version = " + std::to_string(ReceiptStore::kSchemaVersion);
    // A store whose tables are not this program's is left as it was.
    if (!migrated || !Execute(database, set_version.c_str(), why) || !CheckTables(database, why) ||
        !Execute(database, "COMMIT", why)) {
      Execute(database, "ROLLBACK", error);
      error = "cannot bring the store's tables up to date in " + path + ": " + why;
      return nullptr;
    }
  }
  std::string why;
  // For a store already at the current version this is the first look at its tables, since the
  // block above was skipped.
  if (!CheckUsable(database, why)) {
    error = "cannot use the store " + path + ": " + why;
    return nullptr;
  }
  return store;
}

// Asks the connection for the settings in force instead of repeating those requested; with WAL and
// a full sync it gives "journal_mode=wal synchronous=2". Empty when either cannot be read.
std::string SqliteReceiptStore::Durability() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement journal(database_, "PRAGMA journal_mode");
  Statement synchronous(database_, "PRAGMA synchronous");
  if (journal.Step() != SQLITE_ROW || synchronous.Step() != SQLITE_ROW) return {};
  return "journal_mode=" + journal.Bytes(0) +
         " synchronous=" + std::to_string(synchronous.Integer(0));
}

// Needs an open transaction or savepoint of the caller: a failure at a line leaves the receipt's
// earlier rows in place, and only the caller's rollback removes them.
bool SqliteReceiptStore::InsertReceipt(Receipt& receipt) {
  Statement insert(database_,
                   "INSERT INTO receipt (id, received_at, reference, client_address, status, text, "
                   "private_link_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULLIF(?7, X''))");
  // Left unbound, ?1 is NULL and SQLite gives the row a new id.
  if (receipt.id != 0) insert.Bind(1, receipt.id);
  // NULLIF stores an empty hash as NULL. The unique index admits any number of NULLs, but would
  // refuse a second receipt with an empty blob. The hash must be bound as a blob for this, as X''
  // does not equal an empty text.
  insert.Bind(2, receipt.received_at)
      .Bind(3, receipt.reference)
      .Bind(4, receipt.client_address)
      .Bind(5, std::string(DecodeStatusName(receipt.status)))
      .BindBlob(6, receipt.text)
      .BindBlob(7, receipt.private_link_hash);
  if (insert.Step() != SQLITE_DONE) return false;
  // Read before the lines go in, because each insert into receipt_line changes the last row id.
  // The caller sees the id in its own receipt.
  receipt.id = sqlite3_last_insert_rowid(database_);
  // Readings are numbered from 1 in the order of the vector, and LoadLines sorts by that number to
  // give the same order back.
  for (std::size_t reading = 0; reading < receipt.readings.size(); ++reading) {
    Statement line(database_,
                   "INSERT INTO receipt_line (receipt_id, reading, line, hardware_address) "
                   "VALUES (?1, ?2, ?3, ?4)");
    // The hardware address is stored beside its line so that List and PreviousWithHardwareAddress
    // can match it in SQL without decoding the lines again.
    line.Bind(1, receipt.id)
        .Bind(2, static_cast<std::int64_t>(reading + 1))
        .BindBlob(3, receipt.readings[reading].line)
        .Bind(4, HardwareAddressOf(receipt.readings[reading]));
    if (line.Step() != SQLITE_DONE) return false;
  }
  return true;
}

// One transaction for the batch; each receipt in a savepoint of its own, so that one that cannot
// be stored leaves the others in. None counts as stored before the commit has succeeded.
void SqliteReceiptStore::CommitBatch(const std::vector<PendingAdd*>& batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string error;
  std::string ignored;
  // If this fails the loop stores nothing, and the last loop gives each receipt of the batch this
  // error.
  bool began = Execute(database_, "BEGIN IMMEDIATE", error);
  for (PendingAdd* add : batch) {
    if (!began) break;
    if (!Execute(database_, "SAVEPOINT receipt", add->error)) continue;
    if (InsertReceipt(*add->receipt)) {
      Execute(database_, "RELEASE receipt", ignored);
      // Provisional: RELEASE only merges the savepoint into the open transaction, and the last
      // loop takes the mark back if COMMIT fails.
      add->stored = true;
    } else {
      // Read before the rollback, since the next call on the connection replaces the message.
      add->error = sqlite3_errmsg(database_);
      // ROLLBACK TO undoes the rows but keeps the savepoint open; the RELEASE after it removes it,
      // so that the next receipt's savepoint is not nested in this one.
      Execute(database_, "ROLLBACK TO receipt", ignored);
      Execute(database_, "RELEASE receipt", ignored);
    }
  }
  const bool committed = began && Execute(database_, "COMMIT", error);
  // A failed COMMIT can leave the transaction open, and the next batch's BEGIN would then fail.
  if (began && !committed) Execute(database_, "ROLLBACK", ignored);
  // Take three receipts of which the second fails. After a good commit the first and third are
  // stored and the second has its own error. If the commit fails none is stored: the first and
  // third get the commit's error and the second keeps its own.
  for (PendingAdd* add : batch) {
    if (!committed) {
      add->stored = false;
      if (add->error.empty()) add->error = error;
    }
  }
}

// All or nothing, and only into an empty store, because the receipts keep their ids and could
// collide with those already there.
bool SqliteReceiptStore::Import(const std::vector<Receipt>& receipts, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string ignored;
  if (!Execute(database_, "BEGIN IMMEDIATE", error)) return false;
  // Counted inside the write transaction, so that no other connection can add a receipt between
  // this check and the commit.
  Statement count(database_, "SELECT count(*) FROM receipt");
  if (count.Step() != SQLITE_ROW || count.Integer(0) != 0) {
    error = "the store is not empty";
    Execute(database_, "ROLLBACK", ignored);
    return false;
  }
  for (const Receipt& receipt : receipts) {
    // InsertReceipt writes the id into its argument, and the caller's receipts are const.
    Receipt copy = receipt;
    // An id of 0 would get a new one from InsertReceipt, and the licences, which carry their
    // receipt_id with them, would no longer match.
    bool copied = copy.id > 0 && InsertReceipt(copy);
    for (const IssuedLicence& licence : receipt.licences) {
      // After a failure nothing more is inserted, so the message read below is still that of the
      // insert that failed.
      copied = copied && InsertLicence(licence);
    }
    if (!copied) {
      error =
          "cannot copy receipt " + std::to_string(receipt.id) + ": " + sqlite3_errmsg(database_);
      Execute(database_, "ROLLBACK", ignored);
      return false;
    }
  }
  if (Execute(database_, "COMMIT", error)) return true;
  Execute(database_, "ROLLBACK", ignored);
  return false;
}

// Only the lines are read; ReadingsOf builds the readings from them again. A receipt without lines
// gives no readings and still counts as loaded.
bool SqliteReceiptStore::LoadLines(Receipt& receipt) {
  Statement lines(database_,
                  "SELECT line FROM receipt_line WHERE receipt_id = ?1 ORDER BY reading");
  lines.Bind(1, receipt.id);
  std::vector<std::string> stored;
  int result;
  while ((result = lines.Step()) == SQLITE_ROW) stored.push_back(lines.Bytes(0));
  receipt.readings = ReadingsOf(stored);
  // An error ends the loop just as the last row does; only SQLITE_DONE shows that the lines are
  // complete.
  return result == SQLITE_DONE;
}

// Licences come in the order of their insertion, which Import keeps by inserting them in the order
// of the vector.
bool SqliteReceiptStore::LoadLicences(Receipt& receipt) {
  Statement select(database_,
                   "SELECT serial, product, issued, expires, features, tolerance, text, key_id "
                   "FROM licence WHERE receipt_id = ?1 ORDER BY id");
  select.Bind(1, receipt.id);
  receipt.licences.clear();
  int result;
  while ((result = select.Step()) == SQLITE_ROW) {
    IssuedLicence& licence = receipt.licences.emplace_back();
    licence.receipt_id = receipt.id;
    // Narrowed back to the width of the field, the reverse of the widening in InsertLicence.
    licence.serial = static_cast<std::uint32_t>(select.Integer(0));
    licence.product = select.Bytes(1);
    licence.issued = select.Bytes(2);
    licence.expires = select.Bytes(3);
    licence.features = static_cast<std::uint32_t>(select.Integer(4));
    licence.tolerance = static_cast<int>(select.Integer(5));
    licence.text = select.Bytes(6);
    licence.key_id = static_cast<int>(select.Integer(7));
  }
  return result == SQLITE_DONE;
}

// The id is left out, so an imported licence gets a new one. Unsigned fields are widened to 64
// bits, so that a features value of 4294967295 is stored as that and not as -1.
bool SqliteReceiptStore::InsertLicence(const IssuedLicence& licence) {
  Statement insert(database_,
                   "INSERT INTO licence (receipt_id, serial, product, issued, expires, features, "
                   "tolerance, text, key_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  insert.Bind(1, licence.receipt_id)
      .Bind(2, static_cast<std::int64_t>(licence.serial))
      .Bind(3, licence.product)
      .Bind(4, licence.issued)
      .Bind(5, licence.expires)
      .Bind(6, static_cast<std::int64_t>(licence.features))
      .Bind(7, static_cast<std::int64_t>(licence.tolerance))
      .Bind(8, licence.text)
      .Bind(9, static_cast<std::int64_t>(licence.key_id));
  return insert.Step() == SQLITE_DONE;
}

bool SqliteReceiptStore::AddLicence(const IssuedLicence& licence, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // SQLite enforces the REFERENCES of the schema only with its foreign_keys setting on, which this
  // code does not set; this lookup refuses a licence for an unknown receipt.
  Statement found(database_, "SELECT 1 FROM receipt WHERE id = ?1");
  found.Bind(1, licence.receipt_id);
  if (found.Step() != SQLITE_ROW) {
    error = "no such receipt";
    return false;
  }
  // No transaction is open here, so the single insert commits by itself before it returns.
  if (InsertLicence(licence)) return true;
  error = sqlite3_errmsg(database_);
  return false;
}

// A receipt whose lines or licences cannot be read in full is answered as not found, never in
// part. One lock covers the three reads, so no other thread changes the receipt through this
// connection between them.
std::optional<Receipt> SqliteReceiptStore::Find(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(database_, (std::string(kReceiptColumns) + "WHERE id = ?1").c_str());
  select.Bind(1, id);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  Receipt receipt = ReadReceipt(select);
  if (!LoadLines(receipt) || !LoadLicences(receipt)) return std::nullopt;
  return receipt;
}

std::optional<Receipt> SqliteReceiptStore::FindByPrivateLink(const std::string& link_hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(database_,
                   (std::string(kReceiptColumns) + "WHERE private_link_hash = ?1").c_str());
  // An empty hash finds nothing: such receipts hold NULL, which equals no value.
  select.BindBlob(1, link_hash);
  const bool found = select.Step() == SQLITE_ROW;
  // Without a receipt, its lines and licences are looked for under an id no receipt has.
  Receipt receipt = found ? ReadReceipt(select) : Receipt{};
  // Runs for an unknown link too, so that a miss makes the same queries as a hit and its time does
  // not tell them apart. LoadLines succeeds when it finds no rows, so LoadLicences is reached as
  // well. An early return on a miss above this line would undo that.
  const bool loaded = LoadLines(receipt) && LoadLicences(receipt);
  if (!found || !loaded) return std::nullopt;
  return receipt;
}

std::vector<Receipt> SqliteReceiptStore::List(const ReceiptFilter& filter, int offset, int limit,
                                              std::int64_t& total) {
  // An empty filter field switches its condition off: with a reference and no hardware address,
  // only the reference is compared. EXISTS keeps a receipt with two lines of the same address to
  // one row, where a join would list and count it twice.
  constexpr char kWhere[] =
      "WHERE (?1 = '' OR reference = ?1) AND (?2 = '' OR EXISTS (SELECT 1 FROM receipt_line "
      "WHERE receipt_line.receipt_id = receipt.id AND receipt_line.hardware_address = ?2)) ";
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Receipt> receipts;
  Statement count(database_, (std::string("SELECT count(*) FROM receipt ") + kWhere).c_str());
  count.Bind(1, filter.reference).Bind(2, filter.hardware_address);
  // The count uses the same conditions but no LIMIT, so it is the number of matches on all pages.
  total = count.Step() == SQLITE_ROW ? count.Integer(0) : 0;
  Statement select(
      database_,
      (std::string(kReceiptColumns) + kWhere + "ORDER BY id DESC LIMIT ?3 OFFSET ?4").c_str());
  // The highest id comes first: limit 50 and offset 100 give matches 101 to 150.
  select.Bind(1, filter.reference)
      .Bind(2, filter.hardware_address)
      .Bind(3, static_cast<std::int64_t>(limit))
      .Bind(4, static_cast<std::int64_t>(offset));
  while (select.Step() == SQLITE_ROW) receipts.push_back(ReadReceipt(select));
  // Two more queries for each receipt, so a page of 50 takes 100; the limit bounds the time the
  // lock is held.
  for (Receipt& receipt : receipts) {
    LoadLines(receipt);
    LoadLicences(receipt);
  }
  return receipts;
}

// Gives the nearest earlier receipt, or 0 for none. With ids 3, 8 and 12 under one reference,
// before_id 12 gives 8 and before_id 3 gives 0. max() returns a row even without a match, and its
// NULL reads as 0.
std::int64_t SqliteReceiptStore::PreviousWithReference(const std::string& reference,
                                                       std::int64_t before_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(database_, "SELECT max(id) FROM receipt WHERE reference = ?1 AND id < ?2");
  select.Bind(1, reference).Bind(2, before_id);
  return select.Step() == SQLITE_ROW ? select.Integer(0) : 0;
}

std::int64_t SqliteReceiptStore::PreviousWithHardwareAddress(const std::string& address,
                                                             std::int64_t before_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The comparison is strict, so a receipt that holds the address on several lines does not find
  // itself. The index on hardware_address and receipt_id serves both conditions.
  Statement select(database_,
                   "SELECT max(receipt_id) FROM receipt_line "
                   "WHERE hardware_address = ?1 AND receipt_id < ?2");
  select.Bind(1, address).Bind(2, before_id);
  return select.Step() == SQLITE_ROW ? select.Integer(0) : 0;
}

}  // namespace machinedata::serve
