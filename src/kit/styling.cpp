// Reading the styling text of a dialog, line by line.
#include "kit/styling.h"

#include <cstdlib>

namespace machinedata {
namespace {

// Turns styling text into lists of font and colour entries in one forward pass. Each line is cut
// off and given to a LineReader, whose calls consume it from the left, so fields must be read in
// the order they are written. A bracketed heading selects how the following lines are read, and
// lines before a known heading are dropped. Missing numbers read as 0 and raise no error.
enum class Section { kNone, kFonts, kColours, kOther };

// Holds a view into the styling text, so it must not outlive that text.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  void SkipBlanks() {
    while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
  }

  // Decimal digits with an optional leading '-', ending at the first other character.
  int32_t Number() {
    SkipBlanks();
    bool negative = !rest_.empty() && rest_.front() == '-';
    if (negative) rest_.remove_prefix(1);
    int64_t value = 0;
    while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
      // Further digits are consumed but dropped once the value has nine significant digits, so it
      // fits int32_t: "12345678901" reads as 123456789. Consuming them keeps the next field in
      // step.
      if (value < 100000000) value = value * 10 + (rest_.front() - '0');
      rest_.remove_prefix(1);
    }
    return static_cast<int32_t>(negative ? -value : value);
  }

  // Every character up to the comma, into a NUL-terminated name; the comma itself is consumed.
  void UpToComma(char (&name)[kFaceNameCapacity]) {
    SkipBlanks();
    // Face names may contain blanks, so only a comma ends one. Without a comma the name takes the
    // rest of the line, and the numbers after it read as 0.
    std::size_t comma = rest_.find(',');
    std::string_view text = rest_.substr(0, comma);
    std::size_t length = text.size() < kFaceNameCapacity - 1 ? text.size() : kFaceNameCapacity - 1;
    text.copy(name, length);
    name[length] = '\0';
    rest_.remove_prefix(comma == std::string_view::npos ? rest_.size() : comma + 1);
  }

  bool StartsWith(std::string_view prefix) const {
    return rest_.substr(0, prefix.size()) == prefix;
  }
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::optional<Rgb> Colour(int32_t red, int32_t green, int32_t blue) {
  // A red of 256 means no colour is set, whatever green and blue say. Other values are clamped, so
  // -5 becomes 0 and 300 becomes 255.
  if (red == 256) return std::nullopt;
  auto channel = [](int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  };
  return Rgb{channel(red), channel(green), channel(blue)};
}

}  // namespace

// The first entry for a field wins over later duplicates; null means none. The pointer goes into
// the vector and is lost if the vector changes.
const ColourStyle* FieldStyling::ColoursOf(int32_t field) const {
  for (const ColourStyle& colours_of_field : colours) {
    if (colours_of_field.field == field) return &colours_of_field;
  }
  return nullptr;
}

FieldStyling ReadStyling(std::string_view styling_text) {
  styling_text = styling_text.substr(0, styling_text.find('\0'));
  FieldStyling styling;
  Section section = Section::kNone;
  while (!styling_text.empty()) {
    std::size_t end = styling_text.find('\n');
    LineReader line(styling_text.substr(0, end));
    // The line is removed before any continue below, so blank lines and headings still move the
    // loop forward.
    styling_text.remove_prefix(end == std::string_view::npos ? styling_text.size() : end + 1);

    line.SkipBlanks();
    if (line.AtEnd()) continue;
    if (line.StartsWith("[")) {
      section = line.StartsWith("[Fonts]")     ? Section::kFonts
                : line.StartsWith("[Colours]") ? Section::kColours
                                               : Section::kOther;
      continue;
    }
    if (section == Section::kFonts) {
      // For example, "5 10 Arial, 700 1" gives field 5, 10 points, face Arial, weight 700 and
      // italic.
      FontStyle font;
      font.field = line.Number();
      font.points = line.Number();
      line.UpToComma(font.face);
      font.weight = line.Number();
      font.italic = line.Number() == 1;
      styling.fonts.push_back(font);
    } else if (section == Section::kColours) {
      ColourStyle colours;
      colours.field = line.Number();
      int32_t values[6];
      for (int32_t& value : values) value = line.Number();
      colours.text = Colour(values[0], values[1], values[2]);
      colours.background = Colour(values[3], values[4], values[5]);
      styling.colours.push_back(colours);
    }
  }
  return styling;
}

int32_t CharacterHeightForPoints(int32_t points, int32_t pixels_per_inch) {
  int64_t scaled = static_cast<int64_t>(points) * pixels_per_inch;
  // Adding 36, half of 72, with the sign of the value rounds to nearest, because division
  // truncates toward zero. 10 points at 96 pixels per inch: (960 + 36) / 72 = 13, returned as -13.
  int64_t rounded = (scaled >= 0 ? scaled + 36 : scaled - 36) / 72;
  return static_cast<int32_t>(-rounded);
}

}  // namespace machinedata
