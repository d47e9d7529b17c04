// The website's pages, answers and exports, made from plain values: no HTTP here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_error.h"
#include "serve/page_template.h"
#include "serve/receipt_store.h"

namespace machinedata::serve {

// The language of a page: "pl" or "en" in the query overrides; otherwise Polish when the
// browser's Accept-Language ranks Polish above English.
Language ChooseLanguage(std::string_view lang_parameter, std::string_view accept_language);

// The key of the page text that tells a person what to do about a decoder error.
std::string_view ErrorTextKey(DecodeError kind);

// The customer's page: the form with the text and reference as given, and a message above it when
// message_key names one (an error).
std::string PastePage(Language language, std::string_view text, std::string_view reference,
                      std::string_view message_key);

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

// JSON: the stored receipt (id, received_at, reference, status, line, facts, readings).
std::string ReceiptJson(const Receipt& receipt);
// JSON: a page of receipts with the count of all that match.
std::string ReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total, int page,
                            int page_size);
// JSON: one receipt, the previous one's id and the facts that changed.
std::string ReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                              PreviousBasis basis);

// CSV (RFC 4180), a row for each reading of each receipt.
std::string ReceiptsCsv(const std::vector<Receipt>& receipts);

// Appends UTF-8 text as a JSON string; bytes that are not UTF-8 become U+FFFD.
void AppendJsonText(std::string& out, std::string_view text);

}  // namespace machinedata::serve
