// The numbers a vendor gives when issuing a licence (features, tolerance, serial), read the same
// way by `pasteline licence issue` and the website's issue form and API.
#pragma once

#include <cstdint>
#include <string_view>

namespace machinedata {

// A whole decimal number from 0 to maximum: digits only, at most ten of them.
bool ParseWholeNumber(std::string_view text, unsigned long maximum, unsigned long& value);

// Feature numbers from 0 to 31 separated by commas, blanks allowed around each, as a bit mask (bit
// n: feature n); an empty or blank list is no feature.
bool ParseFeatureList(std::string_view text, uint32_t& features);

// The text without the blanks at either end.
std::string_view TrimmedBlanks(std::string_view text);

}  // namespace machinedata
