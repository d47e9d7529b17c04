// The vendor's Basic authentication, compared in constant time.
#pragma once

#include <string_view>

namespace machinedata::serve {

// Compares the SHA-256 digests of the texts, in a time that depends on neither text.
bool SameSecret(std::string_view a, std::string_view b);

// True when the Authorization header carries Basic credentials whose password is the vendor's
// (any user name).
bool VendorAuthorized(std::string_view authorization, std::string_view password);

}  // namespace machinedata::serve
