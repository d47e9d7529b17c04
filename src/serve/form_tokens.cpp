// Form tokens: HMAC-SHA256 of the form cookie and the receipt.
#include "serve/form_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "business/random_bytes.h"
#include "line/hex.h"

namespace machinedata::serve {

// Makes and checks the tokens that bind a form post to a browser's cookie and a receipt id. The
// key is filled with random bytes at construction and may be replaced by DeriveKey, which belongs
// before the first Token call, because tokens made with the old key stop matching. No token is
// stored: Accepts makes the expected one anew from the cookie, the id and the key. key_ must stay
// declared before keyed_, or its zero initialiser would run after RandomBytes and wipe the key.
FormGuard::FormGuard() : keyed_(RandomBytes(key_, sizeof key_)) {}

void FormGuard::DeriveKey(std::string_view secret) {
  static constexpr char kPurpose[] = "pasteline vendor form tokens";
  unsigned char derived[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Without a secret the random key stays: the forms then work with this server only.
  if (secret.empty() ||
      HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(kPurpose), sizeof kPurpose - 1, derived,
           &size) == nullptr ||
      size != sizeof key_) {
    return;
  }
  std::copy(derived, derived + sizeof key_, key_);
  keyed_ = true;
}

std::string FormGuard::NewCookieValue() const { return RandomHex(16); }

std::string FormGuard::CookieOf(std::string_view cookie_header) {
  const std::string_view name = kCookieName;
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    std::string_view pair = cookie_header.substr(0, end);
    cookie_header =
        end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      const std::string_view value = pair.substr(name.size() + 1);
      // A value of the wrong form does not end the search, so a later cookie of the same name can
      // still be found.
      if (IsHex(value, 32, HexCase::kLower)) return std::string(value);
    }
  }
  return {};
}

std::string FormGuard::Token(std::string_view cookie, std::int64_t receipt_id) const {
  if (!keyed_ || cookie.empty()) return {};
  const std::string message = std::string(cookie) + "/" + std::to_string(receipt_id);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), mac, &mac_size) == nullptr) {
    return {};
  }
  return EncodeHex(mac, mac_size, HexCase::kLower);
}

bool FormGuard::Accepts(std::string_view cookie, std::int64_t receipt_id,
                        std::string_view token) const {
  const std::string expected = Token(cookie, receipt_id);
  // Token gives an empty text without a key or a cookie. Refusing that here keeps an empty token
  // from matching, and the equal sizes keep CRYPTO_memcmp within both texts.
  if (expected.empty() || token.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), token.data(), expected.size()) == 0;
}

}  // namespace machinedata::serve
