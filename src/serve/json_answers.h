// The website's JSON answers: receipts, lists of them, errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/receipt_store.h"

namespace machinedata::serve {

// {"error": message}
std::string JsonError(std::string_view message);

// The stored receipt: id, received_at, reference, status, line, facts, readings.
std::string ReceiptJson(const Receipt& receipt);

// A page of receipts with the count of all that match.
std::string ReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total, int page,
                            int page_size);

// One receipt, the previous one's id and the facts that changed.
std::string ReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                              PreviousBasis basis);

}  // namespace machinedata::serve
