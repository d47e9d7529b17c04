// The receipts' pages, each one template filled from plain values: the customer's paste page, its
// answer and private link, and the vendor's list and receipt pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/licence_panel.h"
#include "render/page_layout.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::HardwareAddressOf;
using store::IssuedLicence;
using store::PreviousBasis;
using store::Receipt;
using store::ReceiptFilter;

// The meaning of a fact's value where the value is a code (slot counted from 1); empty otherwise.
std::string FactMeaning(Language language, int slot, std::string_view value);

// The customer's page: the form with the text and reference as given, and above it what to do
// about a refusal, when there is one.
std::string RenderPastePage(Language language, std::string_view text, std::string_view reference,
                            Refusal refusal = Refusal::kNone,
                            DecodeError error = DecodeError::kNone);

// The confirmation of a stored receipt: its number, the customer's private link (when given), the
// machine line and its facts (every reading of an ambiguous text, said so).
std::string RenderReceivedPage(Language language, const Receipt& receipt,
                               std::string_view private_link_token = {});

// The page behind the customer's private link: the receipt and, once issued, its newest licence in
// a read-only box with a Copy button.
std::string RenderPrivateLinkPage(Language language, const Receipt& receipt);

// What the private link's page shows, without the page around it.
Html RenderPrivateLinkContent(Language language, const Receipt& receipt);

// The vendor's list of receipts, page counted from 1.
std::string RenderVendorListPage(Language language, const ReceiptFilter& filter,
                                 const std::vector<Receipt>& receipts, int page, int pages);

// One receipt for the vendor, with the facts that changed since the previous one, and its
// licences.
std::string RenderVendorReceiptPage(Language language, const Receipt& receipt,
                                    const std::optional<Receipt>& previous, PreviousBasis basis,
                                    const LicencePanel& panel);

}  // namespace machinedata::serve
