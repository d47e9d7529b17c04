// The receipts' JSON: a receipt, a page of them, one with its previous receipt, and its licences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/answer_json.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::IssuedLicence;
using store::PreviousBasis;
using store::Receipt;

// The stored receipt: id, receipt_code (ReceiptCode, null without a private link), received_at,
// reference, status, line, facts, readings, and the serial and product of its newest licence (null
// without one). The customer's answer, with its private_link, has no id: the receipt's number
// counts the site's receipts.
std::string RenderReceiptJson(const Receipt& receipt, std::string_view private_link = {});

// A licence issued for a receipt: receipt (its id), serial, product, issued, expires (null:
// never), features, tolerance, key_id, licence (its text). For the customer, receipt_code in place
// of the receipt's id when one is given.
void WriteLicenceJson(JsonWriter& json, const IssuedLicence& licence,
                      std::string_view receipt_code = {});
std::string RenderLicenceJson(const IssuedLicence& licence);

// {"receipt": id, "licences": [...]}, oldest first.
std::string RenderLicenceListJson(const Receipt& receipt);

// A page of receipts with the count of all that match.
std::string RenderReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total,
                                  int page, int page_size);

// One receipt, the previous one's id, the facts that changed and its licences.
std::string RenderReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                                    PreviousBasis basis);

}  // namespace machinedata::serve
