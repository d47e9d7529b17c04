// The licence as text a customer can mail and paste: a fixed prefix, then the record's bytes and
// signature in Crockford base32, in dash-separated groups of five.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "licence/licence_record.h"

namespace machinedata {

constexpr char kLicencePrefix[] = "MDL-";
// Crockford's base32: the digits and the letters without I, L, O and U.
constexpr char kLicenceAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kLicenceGroupLength = 5;
// Texts longer than this are refused before they are looked at.
constexpr std::size_t kMaxLicenceTextBytes = 4096;

enum class LicenceTextError {
  kNone,
  kEmpty,          // nothing but blanks
  kTooLong,        // more characters than the licence's own length says, or a huge text
  kNoPrefix,       // no "MDL-" anywhere
  kNotBase32,      // a letter, digit or byte inside the licence that base32 does not use
  kCutShort,       // fewer characters than the licence's own length says
  kWrongVersion,   // a format this reader does not know
  kUnusedBitsSet,  // the last character's unused bits are not zero
  kBadField,       // a product name or tolerance no issuer writes
};

// The value of a Crockford base32 character as a person types it: either case, "O" for 0, "I"
// and "L" for 1; -1 for any other.
int Base32Value(char c);

// A short English reason, for messages.
const char* LicenceTextErrorMessage(LicenceTextError error);
// A short token, for JSON: "empty", "too_long", "no_prefix", ...
const char* LicenceTextErrorKey(LicenceTextError error);

// A licence read back from its text.
struct LicenceBytes {
  LicenceRecord record;
  uint8_t payload[kMaxPayloadSize];  // the signed bytes, as they stood in the text
  std::size_t payload_size = 0;
  uint8_t signature[kSignatureSize];  // r and s, 32 bytes each, big-endian
};

// Finds the licence in a pasted text and reads it, by docs/licence-format.md's reading rule: from
// the first "MDL-" (any case; a label before it is ignored), base32 with "O" read as 0 and "I" and
// "L" as 1, dashes and blanks (line breaks too) skipped anywhere, up to the licence's last
// character; what follows must not go on the word (a letter, digit or dash): a quote, a full
// stop, a blank or a second copy after a blank are ignored.
LicenceTextError ReadLicenceText(std::string_view text, LicenceBytes& licence);

}  // namespace machinedata
