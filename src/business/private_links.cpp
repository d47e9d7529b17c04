// Making private link tokens and hashing them.
#include "business/private_links.h"

#include <openssl/sha.h>

#include <cstdint>

#include "business/random_bytes.h"
#include "licence/licence_text.h"

namespace machinedata::serve {

// Builds a chain from token to hash to code, each made from the one before. The code needs only
// the stored hash, so it can be shown again without the token.
std::string NewPrivateLinkToken() { return RandomHex(16); }

std::string PrivateLinkHash(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string ReceiptCode(std::string_view private_link_hash) {
  constexpr int kBytes = 5;
  if (private_link_hash.size() < kBytes) return {};
  std::uint64_t bits = 0;
  for (int i = 0; i < kBytes; ++i)
    bits = bits << 8 | static_cast<unsigned char>(private_link_hash[i]);
  std::string code = "R-";
  // Takes five bits at a time from the top, with shifts 35, 30 and so on down to 0: eight
  // characters from 40 bits.
  for (int shift = 8 * kBytes - 5; shift >= 0; shift -= 5)
    code += kLicenceAlphabet[bits >> shift & 31];
  return code;
}

}  // namespace machinedata::serve
