// The receipts' statements, written once for both databases, and the mapping between their rows
// and Receipt and IssuedLicence.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/store_dialect.h"

namespace machinedata::store {

// A licence row's columns, "licence.receipt_id, ...", in the order ReadLicence reads them from its
// first column.
std::string LicenceSelectList();
IssuedLicence ReadLicence(const SqlRows& rows, int row, int first = 0);

// Runs a read's statements on a session; false with the session's reason when they fail, or the
// store's when it could not be asked. error is cleared first.
bool ReadStatements(StoreDialect& dialect,
                    const std::function<bool(SqlSession& session)>& statements, std::string& error);

// Ends the transaction with the reason; false.
bool RollBack(SqlSession& session, std::string& error, const std::string& reason);

// Inserts the receipt and its readings, with its own id (an import) or a new one that it sets.
bool InsertReceipt(SqlSession& session, Receipt& receipt, bool keep_id);
// Inserts the licence with its own id (an import) or a new one, which goes to id when given.
bool InsertLicence(SqlSession& session, const IssuedLicence& licence, std::int64_t* id = nullptr,
                   bool keep_id = false);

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
