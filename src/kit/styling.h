// Field styling read from a dialog's styling text: fonts and colours for individual fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace machinedata {

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  bool operator==(const Rgb& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

constexpr std::size_t kFaceNameCapacity = 32;  // with its terminating NUL, as Windows keeps it

struct FontStyle {
  int32_t field = 0;
  int32_t points = 0;
  char face[kFaceNameCapacity] = {};  // NUL-terminated, cut at 31 characters
  int32_t weight = 0;
  bool italic = false;
};

struct ColourStyle {
  int32_t field = 0;
  std::optional<Rgb> text;
  std::optional<Rgb> background;
};

struct FieldStyling {
  std::vector<FontStyle> fonts;
  std::vector<ColourStyle> colours;

  const ColourStyle* ColoursOf(int32_t field) const;
};

// Reads "[Fonts]" and "[Colours]" entries; other sections carry nothing. The text ends at its first
// NUL or at its end.
FieldStyling ReadStyling(std::string_view styling_text);

// A font's character height in pixels for a point size at a vertical resolution: negative, so that
// it counts the character without its internal leading, rounded to the nearest pixel.
int32_t CharacterHeightForPoints(int32_t points, int32_t pixels_per_inch);

}  // namespace machinedata
