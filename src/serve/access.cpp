// The receipt limit and the vendor's Basic authentication.
#include "serve/access.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include <iterator>

namespace machinedata::serve {
namespace {

// Each character adds six bits, and a byte is given out whenever eight have gathered: "QQ" is 16
// and 16, twelve bits, of which the top eight make 65, "A", and the last four are dropped. Padding
// may be left out, but a text that has any must be a multiple of four long. On false, bytes may
// hold what was decoded so far.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  bytes.clear();
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::size_t value = kAlphabet.find(c);
    // Once a '=' has been seen, only more of them may follow.
    if (value == std::string_view::npos || padding > 0) return false;
    // Old bits run off the top of the unsigned buffer; at most ten of its low bits are still to be
    // given out.
    buffer = buffer << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return padding <= 2 && (text.size() % 4 == 0 || padding == 0);
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

bool IsLowerHex(std::string_view text, std::size_t size) {
  if (text.size() != size) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // getrandom may give fewer bytes than asked, so the loop goes on behind those it got, and a call
  // broken off by a signal is made again. On false the buffer may be partly filled and must not be
  // used.
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string NewPrivateLinkToken() {
  unsigned char bits[16];
  return RandomBytes(bits, sizeof bits) ? Hex(bits, sizeof bits) : std::string();
}

std::string PrivateLinkHash(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// key_ is declared before keyed_, so it is zeroed first and filled here after that; in the other
// order the zeros would overwrite the random bytes.
FormGuard::FormGuard() : keyed_(RandomBytes(key_, sizeof key_)) {}

// Tokens made with the earlier key are no longer accepted after this. Nothing locks key_ and
// keyed_, so the call must be over before other threads make or check tokens.
void FormGuard::DeriveKey(std::string_view secret) {
  // The label goes into the HMAC without its closing null. Servers whose labels differ derive
  // different keys and refuse each other's forms.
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

std::string FormGuard::NewCookieValue() const {
  unsigned char bits[16];
  return RandomBytes(bits, sizeof bits) ? Hex(bits, sizeof bits) : std::string();
}

std::string FormGuard::CookieOf(std::string_view cookie_header) {
  const std::string_view name = kCookieName;
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    std::string_view pair = cookie_header.substr(0, end);
    cookie_header =
        end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The '=' must come right after the name, so a cookie whose longer name merely begins with
    // this one is not taken.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      const std::string_view value = pair.substr(name.size() + 1);
      // A value of another form is passed over and the search goes on, so a later cookie of the
      // same name can still be found.
      if (IsLowerHex(value, 32)) return std::string(value);
    }
  }
  return {};
}

std::string FormGuard::Token(std::string_view cookie, std::int64_t receipt_id) const {
  if (!keyed_ || cookie.empty()) return {};
  // A cookie from CookieOf has only hex digits, so the slash keeps cookie and number apart and two
  // different pairs cannot give the same message.
  const std::string message = std::string(cookie) + "/" + std::to_string(receipt_id);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), mac, &mac_size) == nullptr) {
    return {};
  }
  return Hex(mac, mac_size);
}

bool FormGuard::Accepts(std::string_view cookie, std::int64_t receipt_id,
                        std::string_view token) const {
  const std::string expected = Token(cookie, receipt_id);
  // Token gives an empty text when there is no key or no cookie, and an empty token would match
  // it. The lengths must agree because CRYPTO_memcmp reads as many bytes from both.
  if (expected.empty() || token.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), token.data(), expected.size()) == 0;
}

bool ReceiptRateLimit::Allow(const std::string& address,
                             std::chrono::steady_clock::time_point now) {
  if (per_minute_ <= 0) return true;
  const std::int64_t minute =
      std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(mutex_);
  // The first call in a new minute clears the counts of all addresses, which also keeps the map
  // from growing beyond one minute's clients.
  if (minute != minute_) {
    minute_ = minute;
    counts_.clear();
  }
  int& count = counts_[address];
  // With a limit of 3, the third call raises the count to 3 and the fourth is refused without
  // being counted.
  if (count >= per_minute_) return false;
  ++count;
  return true;
}

int FailedPasswordThrottle::WaitSeconds(const std::string& address,
                                        std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = failures_.find(address);
  // With no limit set, CountFailure stores nothing, so the address is not found here and the wait
  // is 0.
  if (found == failures_.end() || found->second.count < per_minute_) return 0;
  const auto over = found->second.first + std::chrono::minutes(1);
  if (now >= over) {
    failures_.erase(found);
    return 0;
  }
  // Rounded up, so that 20.3 seconds are told as 21 and a client that waits as told is not early.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(over - now).count());
}

bool FailedPasswordThrottle::CountFailure(const std::string& address,
                                          std::chrono::steady_clock::time_point now) {
  if (per_minute_ <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Addresses whose minute is over are forgotten before the map grows large.
  if (failures_.size() >= 10000) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      it = now - it->second.first >= std::chrono::minutes(1) ? failures_.erase(it) : std::next(it);
    }
  }
  Failures& failures = failures_[address];
  // A new entry has a count of 0 and starts its minute now; an old one whose minute is over starts
  // again.
  if (failures.count == 0 || now - failures.first >= std::chrono::minutes(1)) {
    failures = {now, 0};
  }
  // Equal, not at least: with a limit of 5 the fifth failure gives true, and later ones in that
  // minute give false.
  return ++failures.count == per_minute_;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Digests have one size whatever the lengths of the texts, so they can be compared whole.
  unsigned char digest_a[SHA256_DIGEST_LENGTH];
  unsigned char digest_b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), digest_a);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), digest_b);
  return CRYPTO_memcmp(digest_a, digest_b, sizeof digest_a) == 0;
}

bool VendorAuthorized(std::string_view authorization, std::string_view password) {
  constexpr std::string_view kScheme = "Basic ";
  if (authorization.size() <= kScheme.size()) return false;
  // Setting the bit 0x20 makes capitals small, so "BASIC" passes too. The space is checked by
  // itself below, since a null byte with that bit set would equal it.
  for (std::size_t i = 0; i < kScheme.size() - 1; ++i) {
    if ((authorization[i] | 0x20) != (kScheme[i] | 0x20)) return false;
  }
  if (authorization[kScheme.size() - 1] != ' ') return false;
  std::string_view encoded = authorization.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  std::string credentials;
  if (!DecodeBase64(encoded, credentials)) return false;
  // The first colon ends the user name, so a password may contain colons: "shop:a:b" gives "a:b".
  const std::size_t colon = credentials.find(':');
  if (colon == std::string::npos) return false;
  return SameSecret(std::string_view(credentials).substr(colon + 1), password);
}

}  // namespace machinedata::serve
