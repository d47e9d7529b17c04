// The vendor's exports as a workbook for a spreadsheet program (the XML Spreadsheet 2003 format):
// each cell says its type, so that a reference such as 0012345 stays text, a time is a time of
// day and the text is read as UTF-8. Written in parts, as the CSV is.
#pragma once

#include <string>
#include <vector>

#include "render/export_table.h"

namespace machinedata::serve {

// The workbook's media type: a browser hands it to the spreadsheet program.
constexpr char kSheetType[] = "application/vnd.ms-excel";

// The workbook's opening, with one sheet of the given name and its header row; then rows; then
// the closing.
std::string RenderSheetOpening(const std::string& sheet_name,
                               const std::vector<std::string>& columns);
std::string RenderSheetRows(const std::vector<ExportRow>& rows);
std::string RenderSheetClosing();

}  // namespace machinedata::serve
