// The word for each value of an enum, from one table in the order of its values, where a switch
// would spell every value again for each kind of word (a message, a key).
#pragma once

#include <cstddef>

namespace machinedata {

// The table's word for the value; `otherwise` for a value past its end.
template <typename Enum, std::size_t kCount>
constexpr const char* WordOf(const char* const (&words)[kCount], Enum value,
                             const char* otherwise = "") {
  const auto index = static_cast<std::size_t>(value);
  return index < kCount ? words[index] : otherwise;
}

// Whether a table has a word for each value up to the enum's last.
template <typename Enum, std::size_t kCount>
constexpr bool CoversUpTo(const char* const (&)[kCount], Enum last) {
  return kCount == static_cast<std::size_t>(last) + 1;
}

}  // namespace machinedata
