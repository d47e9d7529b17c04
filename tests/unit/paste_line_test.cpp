// Encoding the machine line: zlib stream, the thirteen escapes, the "#" frame and the 220 limit.
#include "line/paste_line.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "kit/kit_errors.h"
#include "sample_lines.h"
#include "test_helpers.h"

namespace machinedata {
namespace {

using testing_support::FramedByHand;
using testing_support::kEscapesByHand;
using testing_support::kExampleLine;
using testing_support::kExamplePasteLine;
using testing_support::MarkerByHand;
using testing_support::ZlibCompressed;
using EscapeByHand = testing_support::EscapeByHand;

using namespace std::string_literals;

std::string Encoded(const std::string& line) {
  PasteLine paste_line;
  EncodePasteLine(MachineLine(line), paste_line);
  return std::string(paste_line.Text());
}

int EscapedSize(const std::string& compressed) {
  int size = 0;
  for (unsigned char c : compressed) size += MarkerByHand(c) != '\0' ? 3 : 1;
  return size;
}

TEST(EncodePasteLine, EmptyLineGivesTheTwentyCharacterText) {
  EXPECT_EQ(Encoded(""), "#x\x9c---............\x01#");
  EXPECT_EQ(Encoded(std::string(200, ' ')), "#x\x9c---............\x01#");
}

TEST(EncodePasteLine, FramesTheCompressedMachineLine) {
  EXPECT_EQ(Encoded(kExampleLine), kExamplePasteLine);
}

// Stored streams carry the line's bytes as they are, so every one of the thirteen byte values
// reaches the escapes, next to its own marker and the other markers.
TEST(EncodePasteLine, EscapesEachByteWithItsOwnMarker) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::string line = NoisyLine(seed, 120, " ");
    for (std::size_t i = 0; i < 13; ++i) {
      const EscapeByHand& escape = kEscapesByHand[i];
      line.replace(8 * i, 3, {static_cast<char>(escape.byte_value), escape.marker, 'z'});
    }
    const std::string compressed = ZlibCompressed(line);
    ASSERT_EQ(compressed[2], 1) << "not a stored block: " << seed;
    EXPECT_EQ(Encoded(line), FramedByHand(compressed)) << seed;
  }
}

TEST(ExpandMarkerByte, EachByteBecomesThreeMarkersAndNothingElseChanges) {
  for (const EscapeByHand& escape : kEscapesByHand) {
    PasteBuffer buffer;
    std::string input = "a"s + static_cast<char>(escape.byte_value) + escape.marker + "b";
    buffer.Store(input);
    int32_t length = 4;
    ExpandMarkerByte(buffer, length, escape.byte_value, escape.marker);
    std::string expected = "a"s + std::string(3, escape.marker) + escape.marker + "b";
    EXPECT_EQ(length, 6) << int(escape.byte_value);
    EXPECT_EQ(buffer.Chars(), expected + std::string(214, ' ')) << int(escape.byte_value);
  }
}

TEST(ExpandMarkerByte, NonPositiveLengthLeavesBlanks) {
  for (int32_t start : {0, -5}) {
    PasteBuffer buffer("\0\0\0"s);
    int32_t length = start;
    ExpandMarkerByte(buffer, length, 0, '.');
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer.Chars(), std::string(220, ' '));
  }
}

TEST(EncodePasteLine, NoEscapedByteSurvives) {
  for (unsigned seed = 0; seed < 50; ++seed) {
    std::string text = Encoded(NoisyLine(seed, 150, " "));
    for (const EscapeByHand& escape : kEscapesByHand) {
      EXPECT_EQ(text.find(static_cast<char>(escape.byte_value)), std::string::npos) << seed;
    }
  }
}

// Searches the noisy lines for one whose escaped stream has exactly `escaped_size` characters.
std::string LineWithEscapedSize(int escaped_size) {
  for (unsigned seed = 0; seed < 100000; ++seed) {
    for (std::size_t size : {199u, 200u}) {
      std::string line = NoisyLine(seed, size, " ");
      if (EscapedSize(ZlibCompressed(line)) == escaped_size) return line;
    }
  }
  return "";
}

TEST(EncodePasteLine, EscapedTextOf218FillsAll220Characters) {
  std::string line = LineWithEscapedSize(218);
  ASSERT_FALSE(line.empty());
  ResetKitErrors();
  PasteLine paste_line;
  EncodePasteLine(MachineLine(line), paste_line);
  EXPECT_EQ(paste_line.length, 220);
  EXPECT_EQ(paste_line.buffer[0], '#');
  EXPECT_EQ(paste_line.buffer[219], '#');
  EXPECT_EQ(KitErrorCount(), 0);
}

TEST(EncodePasteLine, EscapedTextBeyond218GivesAnEmptyFrameAndAnError) {
  for (int escaped_size : {219, 226}) {
    std::string line = LineWithEscapedSize(escaped_size);
    ASSERT_FALSE(line.empty()) << escaped_size;
    ResetKitErrors();
    PasteLine paste_line;
    EncodePasteLine(MachineLine(line), paste_line);
    EXPECT_EQ(paste_line.Text(), "##") << escaped_size;
    EXPECT_EQ(paste_line.buffer.Chars(), "##" + std::string(218, ' '));
    EXPECT_EQ(LastKitError().code, kKitErrorPasteLineTooLong);
  }
}

TEST(EncodePasteLine, TrailingBlankOfTheStreamStaysInsideTheFrame) {
  // The checksum's last byte is the low byte of the sum of the bytes plus one: make it a blank.
  std::string line;
  for (int n = 0; n < 100000 && line.empty(); ++n) {
    std::string candidate = "1|" + std::to_string(n);
    if (ZlibCompressed(candidate).back() == ' ') line = candidate;
  }
  std::string compressed = ZlibCompressed(line);
  ASSERT_EQ(compressed.back(), ' ') << line;
  std::string text = Encoded(line);
  EXPECT_EQ(text.substr(text.size() - 2), " #");
  EXPECT_EQ(static_cast<int>(text.size()), EscapedSize(compressed) + 2);
}

TEST(EncodePasteLine, LiteralMarkersAndHashesPassUnchanged) {
  // A stored stream carries the line's bytes as they are: markers stay single, byte 7 becomes
  // "###".
  std::string line = NoisyLine(7, 150, " ");
  line.replace(10, 4, "#-.\x07");
  std::string compressed = ZlibCompressed(line);
  ASSERT_NE(compressed.find("#-.\x07"), std::string::npos);
  EXPECT_NE(Encoded(line).find("#-.###"), std::string::npos);
}

}  // namespace
}  // namespace machinedata
