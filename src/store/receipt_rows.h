// The receipts' statements, written once for both databases, and the mapping between their rows
// and Receipt and IssuedLicence.
#pragma once

#include <string>
#include <vector>

#include "store/receipt_store.h"
#include "store/store_dialect.h"

namespace machinedata::store {

// Inserts the receipt and its readings, with its own id (an import) or a new one that it sets.
bool InsertReceipt(SqlSession& session, Receipt& receipt, bool keep_id);
bool InsertLicence(SqlSession& session, const IssuedLicence& licence);

// The receipts the condition selects ("WHERE ... ORDER BY ..."), without their readings and
// licences; and with them.
bool SelectReceiptRows(SqlSession& session, const std::string& condition,
                       const SqlParameters& parameters, std::vector<Receipt>& receipts);
bool SelectReceipts(SqlSession& session, const std::string& condition,
                    const SqlParameters& parameters, std::vector<Receipt>& receipts);

// Reads the readings and licences of the receipts from their ids.
bool LoadReadingsAndLicences(SqlSession& session, std::vector<Receipt>& receipts);

// The one integer a query gives; 0 for NULL.
bool SelectInteger(SqlSession& session, const std::string& sql, const SqlParameters& parameters,
                   std::int64_t& value);

}  // namespace machinedata::store
