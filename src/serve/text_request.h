// The JSON bodies of API requests read into the business's request shapes: a pasted text, a
// licence to issue, an activation and an entitlement.
#pragma once

#include <string>
#include <string_view>

#include "business/activation.h"
#include "business/entitlements.h"
#include "business/licence_issuing.h"
#include "business/receiving.h"

namespace machinedata::serve {

// Reads a JSON object whose members are strings; "text" is required, "reference" optional, others
// are ignored. False with the reason when the body is not such an object.
bool ParseJsonTextRequest(std::string_view body, TextRequest& request, std::string& error);

// Reads {"product": "...", "expires": "YYYY-MM-DD" or null, "features": [0, 1], "tolerance": 1}
// over the fields it is given (the server's defaults): each member optional, no other member.
// Numbers are taken as their digits; the values are checked when the licence is issued. False with
// the reason when the body is not such an object.
bool ParseJsonLicenceRequest(std::string_view body, LicenceFields& fields, std::string& error);

// Reads {"key": "...", "text": "...", "move": 3}, "move" optional and no other member. False with
// the reason when the body is not such an object.
bool ParseJsonActivationRequest(std::string_view body, ActivationFields& fields,
                                std::string& error);

// Reads an object with any of "product", "reference", "seats", "features" (an array of numbers),
// "tolerance", "expires" (a date or null), "lifetime", "moves", "suspended" and "new_key", and no
// other member; numbers are taken as their digits and checked when they are applied. False with
// the reason when the body is not such an object.
bool ParseJsonEntitlementRequest(std::string_view body, EntitlementFields& fields,
                                 std::string& error);

}  // namespace machinedata::serve
