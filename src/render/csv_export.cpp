// Writing the exports as CSV (RFC 4180): every text quoted, texts a client or the vendor chose
// guarded against formulas.
#include "render/csv_export.h"

#include <algorithm>

namespace machinedata::serve {
namespace {

std::string CsvField(std::string_view text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// A whole decimal number such as "-817": a spreadsheet program reads it as that number.
bool IsNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether a spreadsheet program could take the text for a formula: it begins with = + - @ or a
// tab or line break, after any spaces, which spreadsheets trim; or with a no-break or ideographic
// space, or a full-width or small = + - @, which some fold to ASCII. A whole number is a number.
bool BeginsLikeAFormula(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty() || IsNumber(text)) return false;
  if (std::string_view("=+-@\t\r\n").find(text[0]) != std::string_view::npos) return true;
  for (const std::string_view folded : {"\u00A0", "\u3000", "\uFF1D", "\uFF0B", "\uFF0D", "\uFF20",
                                        "\uFE66", "\uFE62", "\uFE63", "\uFE6B"}) {
    if (text.substr(0, folded.size()) == folded) return true;
  }
  return false;
}

// A field a client could have chosen (its reference, its address, the facts of its text): one
// that begins like a formula gets an apostrophe in front, so that a spreadsheet program shows it
// instead of computing it.
std::string CsvTypedField(std::string_view text) {
  if (BeginsLikeAFormula(text)) return CsvField("'" + std::string(text));
  return CsvField(text);
}

// A cell as the CSV writes it: a number bare, a text quoted, a chosen text guarded too.
std::string CsvCell(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::kNumber:
      return cell.text;
    case CellKind::kChosen:
      return CsvTypedField(cell.text);
    case CellKind::kText:
    case CellKind::kTime:
      break;
  }
  return CsvField(cell.text);
}

}  // namespace

std::string RenderCsvTable(const std::vector<ExportRow>& rows) {
  std::string csv;
  for (const ExportRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) csv += ",";
      csv += CsvCell(row[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

std::string RenderCsvColumns(const std::vector<std::string>& columns) {
  std::string csv;
  for (const std::string& column : columns) csv += (csv.empty() ? "" : ",") + column;
  return csv + "\r\n";
}

std::string RenderReceiptsCsv(const std::vector<Receipt>& receipts) {
  return RenderCsvHeader() + RenderCsvRows(receipts);
}

std::string RenderCsvHeader() { return RenderCsvColumns(ReceiptColumns()); }

std::string RenderCsvRows(const std::vector<Receipt>& receipts) {
  return RenderCsvTable(ReceiptRows(receipts));
}

std::string RenderEntitlementsCsvHeader() { return RenderCsvColumns(EntitlementColumns()); }

std::string RenderEntitlementsCsvRows(const std::vector<EntitlementWithActivations>& entitlements) {
  return RenderCsvTable(EntitlementRows(entitlements));
}

std::string RenderEntitlementHistoryCsvHeader() {
  return "entitlement,change,at,kind,field,old_value,new_value,seat,client_address\r\n";
}

std::string RenderEntitlementHistoryCsvRows(const std::vector<store::EntitlementEvent>& events) {
  std::string csv;
  for (const store::EntitlementEvent& event : events) {
    csv += std::to_string(event.entitlement_id) + "," + std::to_string(event.id) + "," +
           CsvField(event.at) + "," + CsvField(event.kind) + "," + CsvField(event.field) + "," +
           CsvTypedField(event.old_value) + "," + CsvTypedField(event.new_value) + "," +
           (event.seat_number == 0 ? std::string() : std::to_string(event.seat_number)) + "," +
           CsvTypedField(event.client_address) + "\r\n";
  }
  return csv;
}

}  // namespace machinedata::serve
