// Fixed-width 8-bit texts padded with blanks, and the few operations the machine line needs on
// them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace machinedata {

// Only the space character counts as a blank: NUL and other control bytes are text.
constexpr char kBlank = ' ';

// The text without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

// The text without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view text);

template <std::size_t Capacity>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  FixedText() { Clear(); }
  explicit FixedText(std::string_view text) { Store(text); }

  void Clear() { chars_.fill(kBlank); }

  // Cuts the text at the capacity and fills the rest with blanks.
  void Store(std::string_view text) {
    std::size_t count = text.size() < Capacity ? text.size() : Capacity;
    for (std::size_t i = 0; i < count; ++i) chars_[i] = text[i];
    for (std::size_t i = count; i < Capacity; ++i) chars_[i] = kBlank;
  }

  // Stores `first` followed by `second`, cut at the capacity; either may view this text itself.
  void StoreJoined(std::string_view first, std::string_view second) {
    std::array<char, Capacity> joined;
    joined.fill(kBlank);
    std::size_t length = 0;
    for (std::string_view part : {first, second}) {
      for (std::size_t i = 0; i < part.size() && length < Capacity; ++i) joined[length++] = part[i];
    }
    chars_ = joined;
  }

  // Moves the leading blanks to the end.
  void LeftAdjust() {
    std::string_view all = Chars();
    std::size_t first = all.find_first_not_of(kBlank);
    if (first == 0 || first == std::string_view::npos) return;
    std::array<char, Capacity> moved;
    moved.fill(kBlank);
    for (std::size_t i = first; i < Capacity; ++i) moved[i - first] = chars_[i];
    chars_ = moved;
  }

  std::string_view Chars() const { return std::string_view(chars_.data(), Capacity); }
  std::string_view Trimmed() const { return TrimBlanks(Chars()); }

  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char& operator[](std::size_t index) { return chars_[index]; }
  char operator[](std::size_t index) const { return chars_[index]; }

 private:
  std::array<char, Capacity> chars_;
};

}  // namespace machinedata
