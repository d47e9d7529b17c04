// Writing the exports as XML Spreadsheet 2003 by hand: a cell's type is written beside its value,
// so a spreadsheet program guesses nothing, and a text is never taken for a formula.
#include "render/spreadsheet_export.h"

#include "render/page_template.h"

namespace machinedata::serve {
namespace {

// Text as XML character data: escaped as for a page, and the control characters that XML 1.0
// cannot hold at all (every one below a space but tab and line feed) as U+FFFD.
std::string XmlText(std::string_view text) {
  std::string out;
  for (const char c : EscapeHtml(text)) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      out += "\uFFFD";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsDigits(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD" as a date, "YYYY-MM-DDTHH:MM:SSZ" as a time of that day; anything else as text.
std::string TimeCell(const std::string& text) {
  const bool date = text.size() >= 10 && IsDigits(text, 0, 4) && text[4] == '-' &&
                    IsDigits(text, 5, 2) && text[7] == '-' && IsDigits(text, 8, 2);
  if (date && text.size() == 10) {
    return "<Cell ss:StyleID=\"date\"><Data ss:Type=\"DateTime\">" + text +
           "T00:00:00.000</Data></Cell>";
  }
  const bool time = date && text.size() == 20 && text[10] == 'T' && IsDigits(text, 11, 2) &&
                    text[13] == ':' && IsDigits(text, 14, 2) && text[16] == ':' &&
                    IsDigits(text, 17, 2) && text[19] == 'Z';
  if (time) {
    return "<Cell ss:StyleID=\"time\"><Data ss:Type=\"DateTime\">" + text.substr(0, 19) +
           ".000</Data></Cell>";
  }
  return "<Cell><Data ss:Type=\"String\">" + XmlText(text) + "</Data></Cell>";
}

std::string SheetCell(const Cell& cell) {
  if (cell.text.empty()) return "<Cell/>";
  switch (cell.kind) {
    case CellKind::kNumber:
      return "<Cell><Data ss:Type=\"Number\">" + cell.text + "</Data></Cell>";
    case CellKind::kTime:
      return TimeCell(cell.text);
    case CellKind::kText:
    case CellKind::kChosen:
      break;
  }
  return "<Cell><Data ss:Type=\"String\">" + XmlText(cell.text) + "</Data></Cell>";
}

}  // namespace

std::string RenderSheetOpening(const std::string& sheet_name,
                               const std::vector<std::string>& columns) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
      "<Styles><Style ss:ID=\"date\"><NumberFormat ss:Format=\"yyyy\\-mm\\-dd\"/></Style>"
      "<Style ss:ID=\"time\"><NumberFormat ss:Format=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/></Style>"
      "</Styles>\r\n"
      "<Worksheet ss:Name=\"" +
      XmlText(sheet_name) + "\"><Table>\r\n<Row>";
  for (const std::string& column : columns) {
    xml += "<Cell><Data ss:Type=\"String\">" + XmlText(column) + "</Data></Cell>";
  }
  return xml + "</Row>\r\n";
}

std::string RenderSheetRows(const std::vector<ExportRow>& rows) {
  std::string xml;
  for (const ExportRow& row : rows) {
    xml += "<Row>";
    for (const Cell& cell : row) xml += SheetCell(cell);
    xml += "</Row>\r\n";
  }
  return xml;
}

std::string RenderSheetClosing() { return "</Table></Worksheet></Workbook>\r\n"; }

}  // namespace machinedata::serve
