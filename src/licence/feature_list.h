// A licence's features written as a list of their numbers, as issuing's ParseFeatureList reads
// them back, and its features and groups as JSON arrays; for the tools and the website, not for
// the verifier a vendor's program links.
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

// The groups of the bit mask (bit n: group n) as a JSON array of their keys, ["cpu", "disk"].
void WriteGroupKeyArray(JsonWriter& json, unsigned groups);

}  // namespace machinedata
