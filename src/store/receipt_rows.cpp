// The receipts' statements and rows: a receipt row and its reading rows, licence rows, and the
// readings and licences of a page of receipts read a bounded number of ids at a time.
#include "store/receipt_rows.h"

#include <algorithm>
#include <unordered_map>

#include "store/table_columns.h"

namespace machinedata::store {
namespace {

constexpr char kReceiptColumns[] =
    "SELECT id, received_at, reference, client_address, status, text, private_link_hash "
    "FROM receipt ";
// The licence table's columns, the receipt's number first; made on first use, as other files'
// statements are made from them while the program starts.
const TableColumns<IssuedLicence>& LicenceTable() {
  static const TableColumns<IssuedLicence> table = {
      "licence",
      {
          FieldColumn<&IssuedLicence::receipt_id>("receipt_id"),
          FieldColumn<&IssuedLicence::serial>("serial"),
          FieldColumn<&IssuedLicence::product>("product"),
          FieldColumn<&IssuedLicence::issued>("issued"),
          FieldColumn<&IssuedLicence::expires>("expires"),
          FieldColumn<&IssuedLicence::features>("features"),
          FieldColumn<&IssuedLicence::tolerance>("tolerance"),
          FieldColumn<&IssuedLicence::text>("text"),
          FieldColumn<&IssuedLicence::key_id>("key_id"),
          FieldColumn<&IssuedLicence::id>("id", false),
      }};
  return table;
}
const std::string kLicenceColumns = "SELECT " + LicenceTable().SelectList() + " FROM licence ";
constexpr char kLineColumns[] = "SELECT receipt_id, line FROM receipt_line ";

// How many receipts' readings and licences one statement reads, well under SQLite's limit of
// parameters.
constexpr std::size_t kIdsAtOnce = 500;

Receipt ReadReceipt(const SqlRows& rows, int row) {
  Receipt receipt;
  receipt.id = rows.Integer(row, 0);
  receipt.received_at = rows.Bytes(row, 1);
  receipt.reference = rows.Bytes(row, 2);
  receipt.client_address = rows.Bytes(row, 3);
  receipt.status = rows.Bytes(row, 4) == DecodeStatusName(DecodeStatus::kAmbiguous)
                       ? DecodeStatus::kAmbiguous
                       : DecodeStatus::kDecoded;
  receipt.text = rows.Bytes(row, 5);
  receipt.private_link_hash = rows.Bytes(row, 6);
  return receipt;
}

bool InsertReadings(SqlSession& session, const Receipt& receipt) {
  if (receipt.readings.empty()) return true;
  SqlParameters parameters;
  std::string rows;
  for (std::size_t reading = 0; reading < receipt.readings.size(); ++reading) {
    rows += (reading > 0 ? ", (" : "(") + Placeholders(parameters.count() + 1, 4) + ")";
    parameters.Integer(receipt.id)
        .Integer(static_cast<std::int64_t>(reading + 1))
        .Bytes(receipt.readings[reading].line)
        .Bytes(HardwareAddressOf(receipt.readings[reading]));
  }
  return session.Run(
      "INSERT INTO receipt_line (receipt_id, reading, line, hardware_address) VALUES " + rows,
      parameters);
}

// The readings and licences of receipts, at most kIdsAtOnce of them.
bool LoadSome(SqlSession& session, Receipt* const* receipts, std::size_t count) {
  SqlParameters ids;
  std::unordered_map<std::int64_t, Receipt*> by_id;
  for (std::size_t at = 0; at < count; ++at) {
    ids.Integer(receipts[at]->id);
    by_id[receipts[at]->id] = receipts[at];
    receipts[at]->licences.clear();
  }
  const std::string among = "WHERE receipt_id IN (" + Placeholders(1, ids.count()) + ") ";
  SqlRows lines;
  SqlRows licences;
  if (!session.Run(kLineColumns + among + "ORDER BY receipt_id, reading", ids, &lines) ||
      !session.Run(kLicenceColumns + among + "ORDER BY receipt_id, id", ids, &licences)) {
    return false;
  }
  std::unordered_map<std::int64_t, std::vector<std::string>> stored;
  for (int row = 0; row < lines.size(); ++row) {
    stored[lines.Integer(row, 0)].push_back(lines.Bytes(row, 1));
  }
  for (const auto& [id, receipt] : by_id) receipt->readings = ReadingsOf(stored[id]);
  for (int row = 0; row < licences.size(); ++row) {
    by_id.at(licences.Integer(row, 0))->licences.push_back(ReadLicence(licences, row));
  }
  return true;
}

}  // namespace

std::string LicenceSelectList() { return LicenceTable().SelectList(); }

IssuedLicence ReadLicence(const SqlRows& rows, int row, int first) {
  IssuedLicence licence;
  LicenceTable().Read(rows, row, first, licence);
  return licence;
}

bool ReadStatements(StoreDialect& dialect,
                    const std::function<bool(SqlSession& session)>& statements,
                    std::string& error) {
  error.clear();
  const bool read = dialect.WithSession(
      [&](SqlSession& session, std::string& why) {
        if (statements(session)) return true;
        why = session.Error();
        return false;
      },
      error);
  // A try that failed before the one that read leaves no reason behind.
  if (read) error.clear();
  if (!read && error.empty()) error = "the store could not be read";
  return read;
}

bool RollBack(SqlSession& session, std::string& error, const std::string& reason) {
  error = reason;
  session.Run("ROLLBACK");
  return false;
}

bool InsertReceipt(SqlSession& session, Receipt& receipt, bool keep_id) {
  SqlParameters parameters;
  parameters.Text(receipt.received_at)
      .Text(receipt.reference)
      .Text(receipt.client_address)
      .Text(std::string(DecodeStatusName(receipt.status)))
      .Bytes(receipt.text)
      .BytesOrNull(receipt.private_link_hash);
  std::string columns = "received_at, reference, client_address, status, text, private_link_hash";
  if (keep_id) {
    columns += ", id";
    parameters.Integer(receipt.id);
  }
  SqlRows added;
  if (!session.Run("INSERT INTO receipt (" + columns + ") VALUES (" +
                       Placeholders(1, parameters.count()) + ") RETURNING id",
                   parameters, &added) ||
      added.size() != 1) {
    return false;
  }
  receipt.id = added.Integer(0, 0);
  return InsertReadings(session, receipt);
}

bool InsertLicence(SqlSession& session, const IssuedLicence& licence, std::int64_t* id,
                   bool keep_id) {
  SqlRows added;
  if (!session.Run(LicenceTable().Insert(keep_id) + " RETURNING id",
                   LicenceTable().Values(licence, keep_id), &added) ||
      added.size() != 1) {
    return false;
  }
  if (id != nullptr) *id = added.Integer(0, 0);
  return true;
}

bool LoadReadingsAndLicences(SqlSession& session, std::vector<Receipt>& receipts) {
  std::vector<Receipt*> pointers;
  for (Receipt& receipt : receipts) pointers.push_back(&receipt);
  for (std::size_t first = 0; first < pointers.size(); first += kIdsAtOnce) {
    const std::size_t count = std::min(kIdsAtOnce, pointers.size() - first);
    if (!LoadSome(session, pointers.data() + first, count)) return false;
  }
  return true;
}

bool SelectReceiptRows(SqlSession& session, const std::string& condition,
                       const SqlParameters& parameters, std::vector<Receipt>& receipts) {
  SqlRows rows;
  if (!session.Run(kReceiptColumns + condition, parameters, &rows)) return false;
  receipts.clear();
  for (int row = 0; row < rows.size(); ++row) receipts.push_back(ReadReceipt(rows, row));
  return true;
}

bool SelectReceipts(SqlSession& session, const std::string& condition,
                    const SqlParameters& parameters, std::vector<Receipt>& receipts) {
  return SelectReceiptRows(session, condition, parameters, receipts) &&
         LoadReadingsAndLicences(session, receipts);
}

bool SelectInteger(SqlSession& session, const std::string& sql, const SqlParameters& parameters,
                   std::int64_t& value) {
  SqlRows rows;
  if (!session.Run(sql, parameters, &rows) || rows.size() != 1) return false;
  value = rows.Integer(0, 0);
  return true;
}

}  // namespace machinedata::store
