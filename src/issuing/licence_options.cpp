// The terms a vendor gives when issuing a licence, and the record they make.
#include "issuing/licence_options.h"

#include <openssl/rand.h>

namespace machinedata {

// Turns the text of licence terms into a licence record. Small parsers for numbers and
// comma-separated lists do the reading, and the record builder calls them term by term, returning
// the error of the first that fails. The order matters at the end: the machine hashes take the
// serial as input, so the serial has to be settled before them.
bool ParseWholeNumber(std::string_view text, unsigned long maximum, unsigned long& value) {
  // The length limit counts leading zeros too, so eleven digits are refused whatever their value.
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= maximum;
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

namespace {

// Calls take(item) for each item of a comma-separated list, blanks trimmed; false as soon as one
// returns false. An empty or blank list has no item.
template <typename TakeItem>
bool ForEachListItem(std::string_view text, TakeItem take) {
  text = TrimmedBlanks(text);
  if (text.empty()) return true;
  while (true) {
    // An empty piece, as after the last comma in "1,", is still passed to take, so the callback
    // decides on it; the feature callback refuses it, since an empty text is no number.
    const std::size_t comma = text.find(',');
    if (!take(TrimmedBlanks(text.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

bool ParseFeatureList(std::string_view text, uint32_t& features) {
  features = 0;
  return ForEachListItem(text, [&features](std::string_view item) {
    unsigned long number = 0;
    if (!ParseWholeNumber(item, kFeatureCount - 1, number)) return false;
    // "0, 3" gives 1 | 8 = 9. A repeated number sets the same bit again and changes nothing. The
    // maximum passed above keeps the shift within the feature count.
    features |= 1u << number;
    return true;
  });
}

bool ParseGroupList(std::string_view text, uint8_t& groups) {
  groups = 0;
  return ForEachListItem(text, [&groups](std::string_view item) {
    const int group = GroupOfKey(item);
    if (group < 0) return false;
    // The shift binds tighter than the |, and the result is an int, hence the cast back to 8 bits.
    groups = static_cast<uint8_t>(groups | 1u << group);
    return true;
  });
}

namespace {

bool ReadExpiry(const LicenceTerms& terms, LicenceRecord& record) {
  if (!terms.expires) return true;
  int32_t days = 0;
  // Day 0 in a record means "never expires", so a date that falls on it is refused whatever
  // earliest_expiry holds.
  if (!ParseDate(*terms.expires, days) || days == 0 || days < terms.earliest_expiry) return false;
  record.expires = static_cast<uint16_t>(days);
  return true;
}

bool ReadTolerance(const LicenceTerms& terms, LicenceRecord& record) {
  // A term left out returns early and leaves the default that the fresh record already has.
  if (!terms.tolerance) return true;
  unsigned long tolerance = 0;
  if (!ParseWholeNumber(*terms.tolerance, kMaxTolerance, tolerance)) return false;
  record.tolerance = static_cast<uint8_t>(tolerance);
  return true;
}

LicenceTermError ReadSerial(const LicenceTerms& terms, LicenceRecord& record) {
  if (!terms.serial) {
    // The random bytes are written directly over the serial field; RAND_bytes returns 1 only on
    // success.
    return RAND_bytes(reinterpret_cast<unsigned char*>(&record.serial), sizeof record.serial) == 1
               ? LicenceTermError::kNone
               : LicenceTermError::kNoRandomSerial;
  }
  unsigned long serial = 0;
  if (!ParseWholeNumber(*terms.serial, 0xFFFFFFFFul, serial)) return LicenceTermError::kSerial;
  record.serial = static_cast<uint32_t>(serial);
  return LicenceTermError::kNone;
}

}  // namespace

LicenceTermError BuildLicenceRecord(const LicenceTerms& terms, std::string_view machine_line,
                                    int32_t today, LicenceRecord& record) {
  // Starting from a fresh record gives left-out terms their defaults and drops whatever the
  // caller's record held. After an error the record is partly filled and not to be used.
  record = LicenceRecord{};
  if (!SetProduct(record, terms.product)) return LicenceTermError::kProduct;
  if (!ReadExpiry(terms, record)) return LicenceTermError::kExpires;
  if (!ParseFeatureList(terms.features, record.features)) return LicenceTermError::kFeatures;
  if (!ReadTolerance(terms, record)) return LicenceTermError::kTolerance;
  record.version = terms.format_version;
  // The version is set just above because this check reads it: version 1 accepts only an empty
  // group list.
  if (!ParseGroupList(terms.required, record.required_groups) ||
      (record.version == kLicenceFormatVersion1 && record.required_groups != 0)) {
    return LicenceTermError::kRequired;
  }
  const LicenceTermError serial = ReadSerial(terms, record);
  if (serial != LicenceTermError::kNone) return serial;
  record.issued = static_cast<uint16_t>(today);
  // Needs the final serial, given or random; changing record.serial afterwards would leave hashes
  // made with another one.
  HashMachineGroups(record.serial, machine_line, record.group_hashes);
  return LicenceTermError::kNone;
}

}  // namespace machinedata
