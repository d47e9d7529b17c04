// Reading Basic credentials and comparing the vendor's password.
#include "serve/vendor_password.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>

#include "line/base64.h"

namespace machinedata::serve {

// Checks a Basic authorization header against one password: the scheme is matched, the rest
// decoded from base64, and the part after the user name compared through SHA-256 digests, whose
// equal length lets CRYPTO_memcmp serve inputs of differing sizes.
bool SameSecret(std::string_view a, std::string_view b) {
  unsigned char digest_a[SHA256_DIGEST_LENGTH];
  unsigned char digest_b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), digest_a);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), digest_b);
  return CRYPTO_memcmp(digest_a, digest_b, sizeof digest_a) == 0;
}

bool VendorAuthorized(std::string_view authorization, std::string_view password) {
  constexpr std::string_view kScheme = "Basic ";
  if (authorization.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size() - 1; ++i) {
    if ((authorization[i] | 0x20) != (kScheme[i] | 0x20)) return false;
  }
  // Compared on its own because the | 0x20 folding above would turn a zero byte into a space.
  if (authorization[kScheme.size() - 1] != ' ') return false;
  std::string_view encoded = authorization.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  std::string credentials;
  if (!DecodeBase64(encoded, credentials)) return false;
  // The first colon ends the user name, so a password may hold colons: "a:b:c" gives "b:c".
  const std::size_t colon = credentials.find(':');
  if (colon == std::string::npos) return false;
  return SameSecret(std::string_view(credentials).substr(colon + 1), password);
}

}  // namespace machinedata::serve
