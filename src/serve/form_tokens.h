// The tokens that tie the vendor's form posts to a page the vendor's browser was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machinedata::serve {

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

// The forms of an entitlement's page carry tokens for the negative of its id, so that a receipt
// page's token never passes for an entitlement's.
constexpr std::int64_t EntitlementFormId(std::int64_t entitlement_id) { return -entitlement_id; }
// The form that makes an entitlement: a number no receipt or entitlement has.
constexpr std::int64_t kNewEntitlementFormId = INT64_MIN;

}  // namespace machinedata::serve
