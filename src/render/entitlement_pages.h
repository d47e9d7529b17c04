// The vendor's entitlement pages: the list, and one entitlement with its activations and the forms
// that release a seat, suspend or resume it, and replace its key.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "business/entitlements.h"
#include "render/entitlement_json.h"
#include "render/language.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {

// The list, page counted from 1, filtered by the reference when one is given.
std::string RenderVendorEntitlementsPage(Language language, std::string_view reference,
                                         const std::vector<store::Entitlement>& entitlements,
                                         int page, int pages);

// A vendor's form sent back with its refusal: what was sent, shown again, and why.
struct SentEntitlementForm {
  EntitlementFields fields;
  EntitlementError error;
};

// A key shown this once: made with the entitlement, or replacing its key (empty: none).
struct ShownKey {
  std::string key;
  bool made = false;
};

// One entitlement with a page of its activations and the form that changes it; token: the forms'
// hidden field; new_key: a key just made; sent: a change just refused.
std::string RenderVendorEntitlementPage(Language language, const store::Entitlement& entitlement,
                                        const ActivationPage& activations, std::string_view token,
                                        const ShownKey& new_key = {},
                                        const SentEntitlementForm* sent = nullptr);

// The form that makes an entitlement, empty or with what was sent and its refusal.
std::string RenderVendorNewEntitlementPage(Language language, std::string_view token,
                                           const SentEntitlementForm* sent = nullptr);

// The question before an action that cannot be taken back (question_key: its text), with the
// form that does it, what was sent carried in its hidden fields.
std::string RenderVendorEntitlementConfirmPage(
    Language language, std::int64_t id, std::string_view question_key, std::string_view token,
    const std::vector<std::pair<std::string, std::string>>& sent);

// The refusal of a vendor's form in the language: the field's rule.
std::string EntitlementRefusalText(Language language, const EntitlementError& error);

}  // namespace machinedata::serve
