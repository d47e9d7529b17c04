// Blank trimming shared by every fixed-width text.
#include "kit/fixed_text.h"

namespace machinedata {

// Trims by narrowing views, copying nothing, so results stay valid only as long as the caller's
// characters. Text of blanks alone gives an empty view.
std::string_view TrimTrailingBlanks(std::string_view text) {
  std::size_t last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlank);
  // Needed because substr(npos) would throw std::out_of_range.
  if (first == std::string_view::npos) return std::string_view();
  return TrimTrailingBlanks(text.substr(first));
}

}  // namespace machinedata
