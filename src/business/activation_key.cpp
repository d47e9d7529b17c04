// Activation keys written, read back and hashed. The check character is a weighted sum of the
// others' values modulo 32 with odd weights: a change of any one character changes it.
#include "business/activation_key.h"

#include "business/private_links.h"
#include "business/random_bytes.h"
#include "licence/licence_text.h"

namespace machinedata::serve {
namespace {

constexpr std::size_t kRandomCharacters = kActivationKeyCharacters - 1;
constexpr std::size_t kGroupLength = 5;

int CheckValue(const int* values) {
  int sum = 0;
  for (std::size_t i = 0; i < kRandomCharacters; ++i) {
    sum += static_cast<int>(2 * i + 1) * values[i];
  }
  return sum % 32;
}

// The prefix's letters, the dash aside.
constexpr std::string_view kPrefixLetters(kActivationKeyPrefix, sizeof kActivationKeyPrefix - 2);

std::string WrittenKey(const int* values) {
  std::string key = kActivationKeyPrefix;
  for (std::size_t i = 0; i < kActivationKeyCharacters; ++i) {
    if (i > 0 && i % kGroupLength == 0) key += '-';
    key += kLicenceAlphabet[values[i]];
  }
  return key;
}

bool IsBlankOrDash(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-'; }

// The text without blanks and dashes, upper case, and without the prefix's letters when it is
// exactly as long as a key with them.
std::string Squeezed(std::string_view text) {
  std::string squeezed;
  for (char c : text) {
    if (IsBlankOrDash(c)) continue;
    squeezed += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (squeezed.size() > kActivationKeyCharacters + kPrefixLetters.size()) break;
  }
  if (squeezed.size() == kActivationKeyCharacters + kPrefixLetters.size() &&
      squeezed.compare(0, kPrefixLetters.size(), kPrefixLetters) == 0) {
    squeezed.erase(0, kPrefixLetters.size());
  }
  return squeezed;
}

}  // namespace

std::string NewActivationKey() {
  unsigned char bits[kRandomCharacters * 5 / 8];
  if (!RandomBytes(bits, sizeof bits)) return {};
  int values[kActivationKeyCharacters];
  unsigned buffer = 0;
  int buffered = 0;
  std::size_t next = 0;
  for (unsigned char byte : bits) {
    buffer = (buffer << 8) | byte;
    for (buffered += 8; buffered >= 5; buffered -= 5) {
      values[next++] = static_cast<int>((buffer >> (buffered - 5)) & 31);
    }
  }
  values[kRandomCharacters] = CheckValue(values);
  return WrittenKey(values);
}

KeyText ReadActivationKey(std::string_view text, std::string& canonical) {
  const std::string squeezed = Squeezed(text);
  if (squeezed.empty()) return KeyText::kEmpty;
  if (squeezed.size() != kActivationKeyCharacters) return KeyText::kMistyped;
  int values[kActivationKeyCharacters];
  for (std::size_t i = 0; i < kActivationKeyCharacters; ++i) {
    values[i] = Base32Value(squeezed[i]);
    if (values[i] < 0) return KeyText::kMistyped;
  }
  if (CheckValue(values) != values[kRandomCharacters]) return KeyText::kMistyped;
  canonical = WrittenKey(values);
  return KeyText::kRead;
}

// Hashed as a private link's token is.
std::string ActivationKeyHash(std::string_view canonical) { return PrivateLinkHash(canonical); }

}  // namespace machinedata::serve
