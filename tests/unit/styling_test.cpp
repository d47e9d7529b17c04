// The styling reader against the dialogs' own styling resources and a few malformed lines.
#include "kit/styling.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace machinedata {
namespace {

// Feeds the styling reader with the two dialogs' resource files and with texts made up to hit its
// limits, then checks the fonts and colours it collects per field. The files are read in binary
// mode so that their byte counts hold on each platform. A file that cannot be opened gives an
// empty text, which the size assertions catch before anything is parsed.
std::string ResourceFile(const std::string& name) {
  std::ifstream file(std::string(RESOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The styling the reader finds in a resource the build wrote, which must be size bytes long.
FieldStyling StylingOfResource(const std::string& name, std::size_t size) {
  const std::string text = ResourceFile(name);
  EXPECT_EQ(text.size(), size) << name;
  return ReadStyling(text);
}

TEST(ReadStyling, EnglishDialogGivesBoldBlueCaptionAndItsOwnDataFont) {
  const FieldStyling styling = StylingOfResource("styling_102.bin", 140u);
  ASSERT_EQ(styling.fonts.size(), 2u);
  EXPECT_EQ(styling.fonts[0].field, 1001);
  EXPECT_EQ(styling.fonts[0].points, 8);
  EXPECT_STREQ(styling.fonts[0].face, "MS Sans Serif");
  EXPECT_EQ(styling.fonts[0].weight, 700);
  EXPECT_FALSE(styling.fonts[0].italic);
  EXPECT_EQ(styling.fonts[1].field, 1002);
  EXPECT_EQ(styling.fonts[1].weight, 400);
  ASSERT_EQ(styling.colours.size(), 1u);
  const ColourStyle* caption = styling.ColoursOf(1001);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text, (Rgb{0, 0, 255}));
  EXPECT_FALSE(caption->background.has_value());
  EXPECT_EQ(styling.ColoursOf(1002), nullptr);
}

TEST(ReadStyling, PolishDialogHasNoDataFont) {
  const FieldStyling styling = StylingOfResource("styling_103.bin", 107u);
  ASSERT_EQ(styling.fonts.size(), 1u);
  EXPECT_EQ(styling.fonts[0].field, 1001);
  ASSERT_NE(styling.ColoursOf(1001), nullptr);
}

TEST(ReadStyling, EntriesOutsideFontAndColourSectionsChangeNothing) {
  // The Arial entry comes before any section and is dropped, as are the entries under Ranges and
  // Formats. A colour that starts with 256 counts as not set, so field 3 has only a background.
  // Other values are brought into 0 to 255: 300 becomes 255 and -5 becomes 0.
  FieldStyling styling = ReadStyling(
      " 5 8 Arial, 400 0\n[Ranges]\n 7 1 2\n[Fonts]\n   12 -10 Courier New,  900 1 \n"
      "[Colours]\n 3 256 0 0 10 20 30\n 4 300 -5 7 256 256 256\n[Formats]\n 9 1 1\n");
  ASSERT_EQ(styling.fonts.size(), 1u);
  EXPECT_EQ(styling.fonts[0].field, 12);
  EXPECT_EQ(styling.fonts[0].points, -10);
  EXPECT_STREQ(styling.fonts[0].face, "Courier New");
  EXPECT_EQ(styling.fonts[0].weight, 900);
  EXPECT_TRUE(styling.fonts[0].italic);
  ASSERT_EQ(styling.colours.size(), 2u);
  EXPECT_FALSE(styling.colours[0].text.has_value());
  EXPECT_EQ(styling.colours[0].background, (Rgb{10, 20, 30}));
  EXPECT_EQ(styling.colours[1].text, (Rgb{255, 0, 7}));
  EXPECT_FALSE(styling.colours[1].background.has_value());
}

TEST(ReadStyling, StopsAtTheFirstNul) {
  // The explicit length carries the text past its inner NUL, so the second entry really is in the
  // input and is left out by the reader.
  std::string text("[Fonts]\n 1 8 A, 400 0\n\0 2 8 B, 400 0\n", 38);
  EXPECT_EQ(ReadStyling(text).fonts.size(), 1u);
}

TEST(CharacterHeightForPoints, RoundsToTheNearestPixel) {
  struct Case {
    int32_t points, pixels_per_inch, height;
  };
  // The height is points times pixels per inch over 72, negated: 8 * 96 / 72 = 10.67 gives -11,
  // and 8 * 120 / 72 = 13.33 gives -13. GDI takes a negative height as the character height
  // without internal leading.
  const Case cases[] = {{8, 96, -11}, {8, 120, -13}, {8, 144, -16}, {9, 96, -12}, {10, 96, -13}};
  for (const Case& c : cases) {
    EXPECT_EQ(CharacterHeightForPoints(c.points, c.pixels_per_inch), c.height)
        << c.points << "pt at " << c.pixels_per_inch;
  }
}

}  // namespace
}  // namespace machinedata
