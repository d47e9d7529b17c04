// The receipts' statements and rows: a receipt row and its reading rows, licence rows, and the
// readings and licences of a page of receipts read a bounded number of ids at a time.
#include "store/receipt_rows.h"

#include <algorithm>
#include <unordered_map>

#include "store/table_columns.h"

namespace machinedata::store {
namespace {

// A receipt's status, kept as its name.
TableColumn<Receipt> StatusColumn() {
  return {"status", SqlParameters::Kind::kText,
          [](const SqlRows& rows, int row, int column, Receipt& receipt) {
            receipt.status = rows.Bytes(row, column) == DecodeStatusName(DecodeStatus::kAmbiguous)
                                 ? DecodeStatus::kAmbiguous
                                 : DecodeStatus::kDecoded;
          },
          [](const Receipt& receipt, SqlParameters& parameters) {
            parameters.Text(std::string(DecodeStatusName(receipt.status)));
          }};
}

// The receipt table's columns, and its readings and licences below; made on first use, as other
// files' statements are made from them while the program starts.
const TableColumns<Receipt>& ReceiptTable() {
  static const TableColumns<Receipt> table = {
      "receipt",
      {
          FieldColumn<&Receipt::id>("id", false),
          FieldColumn<&Receipt::received_at>("received_at"),
          FieldColumn<&Receipt::reference>("reference"),
          FieldColumn<&Receipt::client_address>("client_address"),
          StatusColumn(),
          BytesColumn<&Receipt::text>("text"),
          BytesColumn<&Receipt::private_link_hash>("private_link_hash", true),
      }};
  return table;
}
const std::string kReceiptColumns = "SELECT " + ReceiptTable().SelectList() + " FROM receipt ";

// One reading of a receipt as its row keeps it: numbered from 1, with the hardware address that
// finds it.
struct ReadingRow {
  std::int64_t receipt_id = 0;
  int reading = 0;
  std::string line;
  std::string hardware_address;
};
const TableColumns<ReadingRow> kReadingTable = {
    "receipt_line",
    {
        FieldColumn<&ReadingRow::receipt_id>("receipt_id"),
        FieldColumn<&ReadingRow::reading>("reading"),
        BytesColumn<&ReadingRow::line>("line"),
        BytesColumn<&ReadingRow::hardware_address>("hardware_address"),
    }};
const std::string kLineColumns =
    "SELECT " + kReadingTable.SelectList() + " FROM " + kReadingTable.table + " ";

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

// How many receipts' readings and licences one statement reads, well under SQLite's limit of
// parameters.
constexpr std::size_t kIdsAtOnce = 500;

bool InsertReadings(SqlSession& session, const Receipt& receipt) {
  if (receipt.readings.empty()) return true;
  SqlParameters parameters;
  for (std::size_t reading = 0; reading < receipt.readings.size(); ++reading) {
    const Reading& read = receipt.readings[reading];
    kReadingTable.AddValues(
        {receipt.id, static_cast<int>(reading + 1), read.line, HardwareAddressOf(read)},
        parameters);
  }
  return session.Run(kReadingTable.Insert(false, static_cast<int>(receipt.readings.size())),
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
    ReadingRow reading;
    kReadingTable.Read(lines, row, 0, reading);
    stored[reading.receipt_id].push_back(std::move(reading.line));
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
  const bool read = dialect.WithReadSession(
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
  // The reason is kept before the ROLLBACK runs, and the ROLLBACK's own result is ignored, so the
  // caller learns of the first failure.
  error = reason;
  session.Run("ROLLBACK");
  return false;
}

bool InsertReceipt(SqlSession& session, Receipt& receipt, bool keep_id) {
  return session.Insert(ReceiptTable().Insert(keep_id), ReceiptTable().Values(receipt, keep_id),
                        receipt.id) &&
         InsertReadings(session, receipt);
}

bool InsertLicence(SqlSession& session, const IssuedLicence& licence, std::int64_t* id,
                   bool keep_id) {
  std::int64_t added = 0;
  if (!session.Insert(LicenceTable().Insert(keep_id), LicenceTable().Values(licence, keep_id),
                      added)) {
    return false;
  }
  if (id != nullptr) *id = added;
  return true;
}

bool LoadReadingsAndLicences(SqlSession& session, std::vector<Receipt>& receipts) {
  std::vector<Receipt*> pointers;
  for (Receipt& receipt : receipts) pointers.push_back(&receipt);
  for (std::size_t first = 0; first < pointers.size(); first += kIdsAtOnce) {
    // The last batch takes what is left: 1200 receipts go as 500, 500 and 200. No receipts means
    // no statement, and success.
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
  for (int row = 0; row < rows.size(); ++row) {
    ReceiptTable().Read(rows, row, 0, receipts.emplace_back());
  }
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
  // An aggregate such as max() gives one row even when nothing matches, so finding none is a
  // success with 0; value is untouched on failure.
  if (!session.Run(sql, parameters, &rows) || rows.size() != 1) return false;
  value = rows.Integer(0, 0);
  return true;
}

}  // namespace machinedata::store
