// Who may do what on the website: receipts per client address, and the vendor's password.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace machinedata::serve {

// Counts receipts per client address in whole minutes; 0 per minute means no limit.
class ReceiptRateLimit {
 public:
  explicit ReceiptRateLimit(int per_minute) : per_minute_(per_minute) {}

  // True when the address may send one more now, which is then counted.
  bool Allow(const std::string& address, std::chrono::steady_clock::time_point now);

 private:
  int per_minute_;
  std::mutex mutex_;
  std::int64_t minute_ = -1;
  std::map<std::string, int> counts_;  // in the current minute
};

// Wrong vendor passwords per client address: once an address has given `per_minute` of them
// within a minute of its first, it is refused until that minute is over.
class FailedPasswordThrottle {
 public:
  explicit FailedPasswordThrottle(int per_minute) : per_minute_(per_minute) {}

  // The seconds the address must wait before it may try again; 0 when it may try now.
  int WaitSeconds(const std::string& address, std::chrono::steady_clock::time_point now);
  // Counts a wrong password; true when it is the one that reaches the limit.
  bool CountFailure(const std::string& address, std::chrono::steady_clock::time_point now);

 private:
  struct Failures {
    std::chrono::steady_clock::time_point first;
    int count = 0;
  };
  int per_minute_;
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;
};

// Fills the buffer from the operating system's random generator (getrandom); false when it cannot.
bool RandomBytes(void* buffer, std::size_t size);

// The customer's private link to a receipt, /r/TOKEN: 128 random bits as 32 lowercase hex digits,
// empty when no random bits can be had. Only its SHA-256 is stored.
std::string NewPrivateLinkToken();
// SHA-256 of the token's text, 32 bytes.
std::string PrivateLinkHash(std::string_view token);

// The guard of the vendor's HTML forms against a page of another site: the form page sets a random
// cookie, and each form carries a token made from it and the receipt with a key of the server's
// own (HMAC-SHA256), so only a page the vendor's browser was given can post.
class FormGuard {
 public:
  static constexpr char kCookieName[] = "pasteline_form";

  // A new random key; with no random bits to be had, every token is refused.
  FormGuard();
  // The key derived from a secret that every server of the site has, so that a form one server
  // gave can be sent to another.
  void DeriveKey(std::string_view secret);

  // A new random cookie value: 32 lowercase hex digits.
  std::string NewCookieValue() const;
  // The cookie's value in a Cookie header when it is one this guard could have made; else empty.
  static std::string CookieOf(std::string_view cookie_header);
  // The hidden field of the forms for the receipt, in the browser holding the cookie.
  std::string Token(std::string_view cookie, std::int64_t receipt_id) const;
  // True when the token is the one for the cookie and the receipt (compared in constant time).
  bool Accepts(std::string_view cookie, std::int64_t receipt_id, std::string_view token) const;

 private:
  unsigned char key_[32] = {};
  bool keyed_ = false;
};

// Compares the SHA-256 digests of the texts, in a time that depends on neither text.
bool SameSecret(std::string_view a, std::string_view b);

// True when the Authorization header carries Basic credentials whose password is the vendor's
// (any user name).
bool VendorAuthorized(std::string_view authorization, std::string_view password);

}  // namespace machinedata::serve
