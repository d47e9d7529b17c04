// The terms a vendor gives when issuing a licence (product, expiry, features, tolerance, serial),
// read the same way by `pasteline licence issue` and the website's issue form and API, and the
// one record they make.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "licence/feature_list.h"
#include "licence/licence_record.h"

namespace machinedata {

// A whole decimal number from 0 to maximum: digits only, at most ten of them.
bool ParseWholeNumber(std::string_view text, unsigned long maximum, unsigned long& value);

// Feature numbers from 0 to 31 separated by commas, blanks allowed around each, as a bit mask (bit
// n: feature n); an empty or blank list is no feature.
bool ParseFeatureList(std::string_view text, uint32_t& features);

// Group names as GroupKey gives them ("network_adapter", "processor", "windows", "drive_c")
// separated by commas, blanks allowed around each, as a bit mask (bit n: group n); an empty or
// blank list is no group.
bool ParseGroupList(std::string_view text, uint8_t& groups);

// The text without the blanks at either end.
std::string_view TrimmedBlanks(std::string_view text);

// The terms as text; a term left out takes its default.
struct LicenceTerms {
  std::string_view product;                   // 1 to 32 printable ASCII characters
  std::optional<std::string_view> expires;    // YYYY-MM-DD; left out: never expires
  std::string_view features;                  // as ParseFeatureList reads them
  std::optional<std::string_view> tolerance;  // 0 to 4 groups; left out: 1
  std::string_view required;                  // as ParseGroupList reads them; format 2 only
  std::optional<std::string_view> serial;     // 0 to 4294967295; left out: a random one
  // The first day an expiry may name: the website issues no licence that has expired already.
  // Never below 1, day 0 meaning "never expires".
  int32_t earliest_expiry = 1;
  uint8_t format_version = kLicenceFormatVersion;  // kLicenceFormatVersion1 or 2
};

// Which term a record could not be made of.
enum class LicenceTermError {
  kNone,
  kProduct,
  kExpires,
  kFeatures,
  kTolerance,
  kRequired,  // an unknown group name, or required groups in a version 1 licence
  kSerial,
  kNoRandomSerial,  // the system's generator failed
};

// The record of a licence with these terms, issued `today` (days since 2000-01-01) and bound to
// the machine line; the terms are read in the order of LicenceTermError, and the first one that
// does not read is the error. The key id is set when the record is signed.
LicenceTermError BuildLicenceRecord(const LicenceTerms& terms, std::string_view machine_line,
                                    int32_t today, LicenceRecord& record);

}  // namespace machinedata
