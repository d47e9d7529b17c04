// The vendor's export of receipts as CSV.
#pragma once

#include <string>
#include <vector>

#include "store/receipt_store.h"

namespace machinedata::serve {

using store::IssuedLicence;
using store::Receipt;

// CSV (RFC 4180), a row for each reading of each receipt, with its newest licence's serial and
// product: the header row, then the receipts' rows.
std::string RenderReceiptsCsv(const std::vector<Receipt>& receipts);

// The same in parts, for an export written a page of receipts at a time.
std::string RenderCsvHeader();
std::string RenderCsvRows(const std::vector<Receipt>& receipts);

}  // namespace machinedata::serve
