// Round trips through the real record, join and encoder, and through both Windows code pages:
// every line comes back as itself, or as one of the readings of an ambiguous text, never as a
// different single line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "decode/paste_decoder.h"
#include "line/paste_line.h"
#include "sample_lines.h"
#include "test_helpers.h"

namespace machinedata {
namespace {

using testing_support::ZlibCompressed;

// The naive reading: every run of three markers taken as an escaped byte, left to right.
std::string ReadLeftToRight(const std::string& escaped) {
  std::string bytes;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const testing_support::EscapeByHand* escape = nullptr;
    for (const auto& e : testing_support::kEscapesByHand) {
      if (e.marker == escaped[i]) escape = &e;
    }
    if (escape != nullptr && escaped.compare(i, 3, std::string(3, escape->marker)) == 0) {
      bytes += static_cast<char>(escape->byte_value);
      i += 2;
    } else {
      bytes += escaped[i];
    }
  }
  return bytes;
}

struct Tally {
  int decoded = 0;
  int ambiguous = 0;
  int left_to_right_wrong = 0;
  long most_steps = 0;
};

// Checks one text; the line must be the one decoded, or among the readings.
void ExpectLineBack(const std::string& line, const DecodeResult& result, Tally& tally,
                    const std::string& what) {
  tally.most_steps = std::max(tally.most_steps, result.search_steps);
  EXPECT_TRUE(result.search_complete) << what;
  switch (result.status) {
    case DecodeStatus::kDecoded:
      ++tally.decoded;
      EXPECT_EQ(result.lines.front(), line) << what;
      break;
    case DecodeStatus::kAmbiguous:
      ++tally.ambiguous;
      EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), line), result.lines.end())
          << what;
      break;
    case DecodeStatus::kInvalid:
      ADD_FAILURE() << what << ": " << result.error;
      break;
  }
}

TEST(RoundTrip, RandomMachineLinesThroughBothCodePages) {
  std::mt19937 generator(20261213);
  constexpr int kLines = 20000;
  Tally tally;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = JoinedLine(RandomMachineRecord(generator));
    const std::string bytes = EncodedText(line);
    ASSERT_NE(bytes, "##") << line;
    ASSERT_EQ(bytes, testing_support::FramedByHand(ZlibCompressed(line))) << line;
    if (ReadLeftToRight(bytes.substr(1, bytes.size() - 2)) != ZlibCompressed(line)) {
      ++tally.left_to_right_wrong;
    }
    for (int code_page : {1250, 1252}) {
      ExpectLineBack(line, DecodePastedText(ThroughCodePage(bytes, code_page)), tally,
                     line + " via code page " + std::to_string(code_page));
    }
  }
  std::printf(
      "%d lines, 2 code pages: %d decoded, %d ambiguous; left to right would misread %d "
      "lines (%.2f %%); most search steps %ld\n",
      kLines, tally.decoded, tally.ambiguous, tally.left_to_right_wrong,
      100.0 * tally.left_to_right_wrong / kLines, tally.most_steps);
  EXPECT_EQ(tally.decoded + tally.ambiguous, 2 * kLines);
}

TEST(RoundTrip, UnusualButValidShapes) {
  Tally tally;
  const std::string lines[] = {
      "|0|1|586|6|10|601|1|2|0||",                            // no adapter found
      "00-|0|1|586|6|10|601|1|2|0|0.0.0.0|0.0.0.0",           // a one-byte hardware address
      "00-1A-2B-3C-4D-|-1|-1|-1|-1|-1|-1|-1|-1|-1|1.2.3.4|",  // five bytes, all numbers -1
      std::string("00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|10.0.0.1\0\x81.7|10.0.0.2", 65),
      // The longest machine line: 149 characters.
      "FF-FF-FF-FF-FF-FF|-999999999|-999999999|-999999999|-999999999|-999999999|-999999999|"
      "-999999999|-999999999|-2147483648|255.255.255.255|255.255.255.255",
  };
  for (const std::string& line : lines) {
    const std::string bytes = EncodedText(line);
    for (int code_page : {1250, 1252}) {
      ExpectLineBack(line, DecodePastedText(ThroughCodePage(bytes, code_page)), tally, line);
    }
    ExpectLineBack(line, DecodePastedBytes(bytes), tally, line);
  }
}

// Lines that are not machine lines, up to the full 200 characters and rich in the escaped byte
// values, decoded as any line the encoder could be given.
TEST(RoundTrip, LongArbitraryLinesAsAnyLine) {
  std::mt19937 generator(7);
  DecodeOptions any_line;
  any_line.require_machine_shape = false;
  static const char kAlphabet[] = "0123456789.-|#@?$%&()*+,ABCDEF\x00\x03\x07\x27";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  Tally tally;
  int tried = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line(180 + generator() % 21, ' ');
    const bool noisy = generator() % 2 == 0;
    for (char& c : line) {
      c = noisy ? static_cast<char>(generator() & 0xFF) : alphabet[generator() % alphabet.size()];
    }
    if (line.back() == ' ') line.back() = 'x';
    const std::string bytes = EncodedText(line);
    if (bytes == "##") continue;  // too long for the paste line once escaped
    ++tried;
    ExpectLineBack(line, DecodePastedBytes(bytes, any_line), tally, "line " + std::to_string(i));
    ExpectLineBack(line, DecodePastedText(ThroughCodePage(bytes, 1252), any_line), tally,
                   "line " + std::to_string(i) + " via 1252");
  }
  std::printf("%d long lines: %d decoded, %d ambiguous; most search steps %ld\n", tried,
              tally.decoded, tally.ambiguous, tally.most_steps);
  EXPECT_GT(tried, 1000);
}

}  // namespace
}  // namespace machinedata
