// The vendor's exports as a table of typed cells, written once and read by both writers: the CSV
// that scripts read and the workbook that a spreadsheet program opens.
#pragma once

#include <string>
#include <vector>

#include "store/entitlement_store.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

enum class CellKind {
  kNumber,  // a whole number the program wrote (an id, a count, 0 or 1); empty: no value
  kText,    // a text the program wrote (a status, a feature list)
  kChosen,  // a text a client or the vendor chose: in the CSV, guarded against formulas
  kTime,    // UTC, YYYY-MM-DD or ISO 8601 to the second; empty: none
};

struct Cell {
  CellKind kind;
  std::string text;
};

using ExportRow = std::vector<Cell>;

// An entitlement and its activations, oldest first.
struct EntitlementWithActivations {
  store::Entitlement entitlement;
  std::vector<store::Activation> activations;
};

// The columns' names, then a row for each reading of each receipt, with its newest licence's
// serial and product.
std::vector<std::string> ReceiptColumns();
std::vector<ExportRow> ReceiptRows(const std::vector<store::Receipt>& receipts);

// A row for each activation of each entitlement, and one with the activation's columns empty for
// an entitlement never activated; the customer's name and e-mail, then the required groups last,
// after the columns that came first, so that a script reading by position reads what it did.
std::vector<std::string> EntitlementColumns();
std::vector<ExportRow> EntitlementRows(const std::vector<EntitlementWithActivations>& entitlements);

}  // namespace machinedata::serve
