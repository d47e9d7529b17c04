// The website's HTML pages, each one template filled from plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/licence_issuing.h"
#include "serve/page_template.h"
#include "serve/receiving.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::HardwareAddressOf;
using store::IssuedLicence;
using store::PreviousBasis;
using store::Receipt;
using store::ReceiptFilter;

// The customer's page: the form with the text and reference as given, and above it what to do
// about a refusal, when there is one.
std::string PastePage(Language language, std::string_view text, std::string_view reference,
                      Refusal refusal = Refusal::kNone, DecodeError error = DecodeError::kNone);

// The confirmation of a stored receipt: its number, the customer's private link (when given), the
// machine line and its facts (every reading of an ambiguous text, said so).
std::string ReceivedPage(Language language, const Receipt& receipt,
                         std::string_view private_link_token = {});

// The page behind the customer's private link: the receipt and, once issued, its newest licence in
// a read-only box with a Copy button.
std::string PrivateLinkPage(Language language, const Receipt& receipt);

// A page with a heading and one paragraph, both page texts: not found, vendor pages off.
std::string NoticePage(Language language, std::string_view heading_key, std::string_view text_key);

// The vendor's list of receipts, page counted from 1.
std::string VendorListPage(Language language, const ReceiptFilter& filter,
                           const std::vector<Receipt>& receipts, int page, int pages);

// The licence part of the vendor's receipt page: the issue form (or why there is none), the
// confirmation of a second issue, and the check form with its result.
struct LicencePanel {
  bool issuing = false;    // the server has a key
  std::string form_token;  // the hidden field of the forms
  LicenceFields fields;    // the issue form's values
  bool confirm = false;    // ask before issuing another licence
  IssueRefusal refusal = IssueRefusal::kNone;
  bool checked = false;  // the check form was sent
  std::string checked_licence;
  std::vector<CheckedReading> check;
};

// One receipt for the vendor, with the facts that changed since the previous one, and its
// licences.
std::string VendorReceiptPage(Language language, const Receipt& receipt,
                              const std::optional<Receipt>& previous, PreviousBasis basis,
                              const LicencePanel& panel);

// Features as "0,1,2" (bit n: feature n); empty for none.
std::string FeatureList(std::uint32_t features);

}  // namespace machinedata::serve
