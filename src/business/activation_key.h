// The customer's activation key: "MDA-" and 120 random bits in Crockford base32, in groups of five,
// with a check character that tells a mistyped key from an unknown one before the store is asked.
// Only its SHA-256 is stored.
#pragma once

#include <string>
#include <string_view>

namespace machinedata::serve {

constexpr char kActivationKeyPrefix[] = "MDA-";
// Characters after the prefix, dashes left out: 24 random ones and the check character.
constexpr std::size_t kActivationKeyCharacters = 25;

// A new key, "MDA-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"; empty when no random bits can be had.
std::string NewActivationKey();

enum class KeyText {
  kRead,      // a key as this server writes them: canonical holds it
  kEmpty,     // nothing but blanks
  kMistyped,  // a character base32 does not use, too few or too many, or a wrong check character
};

// Reads a key as a person types or pastes it: either letter case, blanks and dashes anywhere, "O"
// for 0, "I" and "L" for 1, with or without the prefix. canonical gets the key as
// NewActivationKey writes it.
KeyText ReadActivationKey(std::string_view text, std::string& canonical);

// The SHA-256 of a key as ReadActivationKey writes it, 32 bytes: what the store keeps.
std::string ActivationKeyHash(std::string_view canonical);

}  // namespace machinedata::serve
