// The website's HTML pages, each one template filled from plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/page_template.h"
#include "serve/receipt_store.h"
#include "serve/receiving.h"

namespace machinedata::serve {

// The customer's page: the form with the text and reference as given, and above it what to do
// about a refusal, when there is one.
std::string PastePage(Language language, std::string_view text, std::string_view reference,
                      Refusal refusal = Refusal::kNone, DecodeError error = DecodeError::kNone);

// The confirmation of a stored receipt: its number, the machine line and its facts (every reading
// of an ambiguous text, said so).
std::string ReceivedPage(Language language, const Receipt& receipt);

// A page with a heading and one paragraph, both page texts: not found, vendor pages off.
std::string NoticePage(Language language, std::string_view heading_key, std::string_view text_key);

// The vendor's list of receipts, page counted from 1.
std::string VendorListPage(Language language, const ReceiptFilter& filter,
                           const std::vector<Receipt>& receipts, int page, int pages);

// One receipt for the vendor, with the facts that changed since the previous one.
std::string VendorReceiptPage(Language language, const Receipt& receipt,
                              const std::optional<Receipt>& previous, PreviousBasis basis);

}  // namespace machinedata::serve
