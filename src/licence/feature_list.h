// A licence's features written as a list of their numbers and its groups as a list of their keys,
// as issuing's ParseFeatureList and ParseGroupList read them back, and both as JSON arrays; for the
// tools and the website, not for the verifier a vendor's program links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/json_writer.h"

namespace machinedata {

// The features of the bit mask in increasing order with the separator between them, "1,3" (bit n:
// feature n); empty for none.
std::string FeatureList(uint32_t features, std::string_view separator = ",");

// The features as a JSON array of their numbers, [0, 3].
void WriteFeatureArray(JsonWriter& json, uint32_t features);

// The groups of the bit mask (bit n: group n) as a JSON array of their keys, ["windows",
// "drive_c"].
void WriteGroupKeyArray(JsonWriter& json, unsigned groups);

// The groups of the bit mask by their keys (GroupKey) in order with the separator between them,
// "windows,drive_c", as issuing's ParseGroupList reads them back (bit n: group n); empty for none.
std::string GroupKeyList(unsigned groups, std::string_view separator = ",");

}  // namespace machinedata
