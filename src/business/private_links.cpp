// Making private link tokens and hashing them.
#include "business/private_links.h"

#include <openssl/sha.h>

#include "business/random_bytes.h"

namespace machinedata::serve {

// An empty result from RandomHex passes through, so callers must test for it before hashing.
std::string NewPrivateLinkToken() { return RandomHex(16); }

std::string PrivateLinkHash(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  // The length is given because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace machinedata::serve
