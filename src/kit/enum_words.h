// The word for each value of an enum, from one table in the order of its values, where a switch
// would spell every value again for each kind of word (a message, a key); or another value for it.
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

// The same for a table of other values (another enum's, say).
template <typename Value, typename Enum, std::size_t kCount>
constexpr Value ValueOf(const Value (&values)[kCount], Enum value, Value otherwise) {
  const auto index = static_cast<std::size_t>(value);
  return index < kCount ? values[index] : otherwise;
}

// Whether a table has a word or value for each value up to the enum's last.
template <typename Value, typename Enum, std::size_t kCount>
constexpr bool CoversUpTo(const Value (&)[kCount], Enum last) {
  return kCount == static_cast<std::size_t>(last) + 1;
}

}  // namespace machinedata
