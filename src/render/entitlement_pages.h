// The vendor's entitlement pages: the list, and one entitlement with its activations and the forms
// that release a seat, suspend or resume it, and replace its key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/entitlement_json.h"
#include "render/language.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {

// The list, page counted from 1, filtered by the reference when one is given.
std::string RenderVendorEntitlementsPage(Language language, std::string_view reference,
                                         const std::vector<store::Entitlement>& entitlements,
                                         int page, int pages);

// One entitlement with a page of its activations; token: the forms' hidden field; new_key: a key
// just made, shown this once.
std::string RenderVendorEntitlementPage(Language language, const store::Entitlement& entitlement,
                                        const ActivationPage& activations, std::string_view token,
                                        std::string_view new_key);

}  // namespace machinedata::serve
