// The kit's integer/text conversions: right-aligned decimal fields and tolerant decimal reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machinedata {

// Writes value right-aligned in a field of w characters, w taken from a format text "(iW)", and
// blanks over the rest of the destination. A value too wide for the field fills it with '*' and
// records kKitErrorFieldOverflow.
void IntegerToString(int32_t value, char* destination, std::size_t capacity,
                     std::string_view format);

template <typename Text>
void IntegerToString(int32_t value, Text& destination, std::string_view format) {
  IntegerToString(value, destination.data(), Text::kCapacity, format);
}

// Reads the first run of non-blank characters as a decimal integer with an optional sign. No such
// run, a non-digit in it, or a value beyond 32 bits gives 0 and records kKitErrorNotANumber.
int32_t IStringToInteger(const char* characters, int32_t count);

}  // namespace machinedata
