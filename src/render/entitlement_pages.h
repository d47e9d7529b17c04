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

// The list, page counted from 1, narrowed by the filter's reference, text and state; with the
// picture of all activations.
std::string RenderVendorEntitlementsPage(Language language, const store::EntitlementFilter& filter,
                                         const std::vector<store::Entitlement>& entitlements,
                                         int page, int pages,
                                         const store::ActivationPicture& picture);

// One customer's entitlement as their page shows it: its seats and its keys.
struct CustomerEntitlement {
  store::Entitlement entitlement;
  std::vector<store::Activation> activations;
  std::vector<store::EntitlementKeyRecord> keys;
};

// Every entitlement of one e-mail.
std::string RenderVendorCustomerPage(Language language, std::string_view email,
                                     const std::vector<CustomerEntitlement>& entitlements);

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
                                        const SentEntitlementForm* sent = nullptr,
                                        const store::ActivationPicture* picture = nullptr);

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
