// A licence's features written as a list of their numbers, as issuing's ParseFeatureList reads
// them back; for the tools and the website, not for the verifier a vendor's program links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machinedata {

// The features of the bit mask in increasing order with the separator between them, "1,3" (bit n:
// feature n); empty for none.
std::string FeatureList(uint32_t features, std::string_view separator = ",");

}  // namespace machinedata
