// The customer's private link to a receipt: a random token, stored only as its hash.
#pragma once

#include <string>
#include <string_view>

namespace machinedata::serve {

// The customer's private link to a receipt, /r/TOKEN: 128 random bits as 32 lowercase hex digits,
// empty when no random bits can be had. Only its SHA-256 is stored.
std::string NewPrivateLinkToken();
// SHA-256 of the token's text, 32 bytes.
std::string PrivateLinkHash(std::string_view token);
// What the customer is shown of a receipt in place of its number, which counts the site's
// receipts: "R-" and the first 40 bits of its private link's hash in Crockford base32, 8
// characters. Empty for a receipt without a private link.
std::string ReceiptCode(std::string_view private_link_hash);

}  // namespace machinedata::serve
