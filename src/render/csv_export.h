// The vendor's exports of receipts and of entitlements as CSV.
#pragma once

#include <string>
#include <vector>

#include "render/export_table.h"

namespace machinedata::serve {

using store::IssuedLicence;
using store::Receipt;

// CSV (RFC 4180), a row for each reading of each receipt, with its newest licence's serial and
// product: the header row, then the receipts' rows.
std::string RenderReceiptsCsv(const std::vector<Receipt>& receipts);

// The same in parts, for an export written a page of receipts at a time.
std::string RenderCsvHeader();
std::string RenderCsvRows(const std::vector<Receipt>& receipts);

// CSV of entitlements, written in parts like the receipts': a row for each activation of each
// entitlement, and one with the activation's columns empty for an entitlement never activated;
// the customer's name and e-mail are the last two columns.
std::string RenderEntitlementsCsvHeader();
std::string RenderEntitlementsCsvRows(const std::vector<EntitlementWithActivations>& entitlements);

// CSV of an entitlement's history, in parts like the others: a row for each change, newest first.
std::string RenderEntitlementHistoryCsvHeader();
std::string RenderEntitlementHistoryCsvRows(const std::vector<store::EntitlementEvent>& events);
// Any export's header row and rows (export_table.h), written as the functions above write them.
std::string RenderCsvColumns(const std::vector<std::string>& columns);
std::string RenderCsvTable(const std::vector<ExportRow>& rows);

}  // namespace machinedata::serve
