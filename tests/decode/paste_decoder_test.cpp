// The decoder on hand-made cases: escapes and literal markers, the frame, characters and bytes
// that cannot be there, damaged texts, an ambiguous pair, and the bounds on hostile texts.
#include "decode/paste_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>

#include "line/paste_line.h"
#include "sample_lines.h"
#include "test_helpers.h"

namespace machinedata {
namespace {

using testing_support::kExamplePasteLine;
using testing_support::MarkerByHand;
using testing_support::ZlibCompressed;

using namespace std::string_literals;

const std::string& kLine = testing_support::kExampleLine;

// The first seeded sample line whose compressed bytes satisfy the predicate.
std::string SampleLine(const std::function<bool(const std::string& compressed)>& wanted) {
  std::mt19937 generator(99);
  for (int i = 0; i < 200000; ++i) {
    std::string line = JoinedLine(RandomMachineRecord(generator));
    if (wanted(ZlibCompressed(line))) return line;
  }
  return "";
}

// Compressed bytes holding an escaped byte next to a literal copy of its own marker, in this
// order (escaped_first) or the other, with no further marker of that kind around: the text holds
// a run of exactly four markers.
bool HasRunOfFour(const std::string& compressed, bool escaped_first) {
  for (std::size_t i = 1; i + 2 < compressed.size(); ++i) {
    unsigned char first = compressed[i];
    unsigned char second = compressed[i + 1];
    unsigned char escaped = escaped_first ? first : second;
    char marker = MarkerByHand(escaped);
    if (marker == '\0' || (escaped_first ? second : first) != marker) continue;
    auto other = [&](unsigned char c) { return c != marker && c != escaped; };
    if (other(compressed[i - 1]) && other(compressed[i + 2])) return true;
  }
  return false;
}

struct Case {
  const char* what;
  std::string text;
  DecodeStatus status;
  std::string line;            // the decoded line, for a decoded text
  const char* error_fragment;  // part of the error, for an invalid text
};

void ExpectCase(const Case& c, const DecodeResult& result) {
  EXPECT_EQ(result.status, c.status) << c.what << ": " << result.error;
  if (c.status == DecodeStatus::kDecoded && !result.lines.empty()) {
    EXPECT_EQ(result.lines.front(), c.line) << c.what;
  }
  if (c.error_fragment != nullptr) {
    EXPECT_NE(result.error.find(c.error_fragment), std::string::npos)
        << c.what << ": " << result.error;
  }
}

TEST(DecodePastedText, HandMadeCases) {
  const std::string isolated = SampleLine([](const std::string& compressed) {
    int escaped = 0;
    for (char c : compressed.substr(2)) escaped += MarkerByHand(c) != '\0';
    return escaped == 1;
  });
  const std::string escaped_then_literal =
      SampleLine([](const std::string& c) { return HasRunOfFour(c, true); });
  const std::string literal_then_escaped =
      SampleLine([](const std::string& c) { return HasRunOfFour(c, false); });
  const std::string hash_last = SampleLine([](const std::string& c) { return c.back() == '#'; });
  const std::string bell_last = SampleLine([](const std::string& c) { return c.back() == '\x07'; });
  const std::string blank_last = SampleLine([](const std::string& c) { return c.back() == ' '; });
  for (const std::string* line :
       {&isolated, &escaped_then_literal, &literal_then_escaped, &hash_last, &blank_last}) {
    ASSERT_FALSE(line->empty());
  }
  auto text = [](const std::string& line) { return ThroughCodePage(EncodedText(line), 1250); };
  std::string example = text(kLine);
  std::string cut = example.substr(0, example.size() - 4) + "#";
  // Bytes of the example that stay the same character in either code page when changed: the
  // first byte after the header ("M", a final block of dynamic codes) becomes "O", a block type
  // inflate refuses; the checksum's first byte "N" becomes "O".
  std::string bad_block = kExamplePasteLine;
  ASSERT_EQ(bad_block[3], 'M');
  bad_block[3] = 'O';
  std::string bad_checksum = kExamplePasteLine;
  ASSERT_EQ(bad_checksum.substr(bad_checksum.size() - 5, 2), "N\xf8");
  bad_checksum[bad_checksum.size() - 5] = 'O';
  std::string bad_checksum_end = kExamplePasteLine;
  ASSERT_EQ(bad_checksum_end.substr(bad_checksum_end.size() - 2), "\xc5#");
  bad_checksum_end[bad_checksum_end.size() - 2] = '\xc6';
  std::string trailing = kExamplePasteLine;
  trailing.insert(trailing.size() - 1, "Z");
  std::string bad_header = kExamplePasteLine;
  bad_header[2] = '\xda';  // 78 DA is a zlib header too, but not the one the program writes
  std::string foreign = example;
  foreign.insert(2, "\xd0\xb6");  // U+0436, Cyrillic: in neither code page

  const Case cases[] = {
      {"the example line", example, DecodeStatus::kDecoded, kLine, nullptr},
      {"the example line's paste line written out by hand",
       ThroughCodePage(kExamplePasteLine, 1250), DecodeStatus::kDecoded, kLine, nullptr},
      {"an isolated escape", text(isolated), DecodeStatus::kDecoded, isolated, nullptr},
      {"four markers: escape, then literal", text(escaped_then_literal), DecodeStatus::kDecoded,
       escaped_then_literal, nullptr},
      {"four markers: literal, then escape", text(literal_then_escaped), DecodeStatus::kDecoded,
       literal_then_escaped, nullptr},
      {"a literal # just before the frame", text(hash_last), DecodeStatus::kDecoded, hash_last,
       nullptr},
      {"an escaped byte 7 just before the frame", text(bell_last), DecodeStatus::kDecoded,
       bell_last, nullptr},
      {"a blank inside the frame at its end", text(blank_last) + " \r\n", DecodeStatus::kDecoded,
       blank_last, nullptr},
      {"white space outside the frame", " \t\r\n" + example + "\r\n\n", DecodeStatus::kDecoded,
       kLine, nullptr},
      {"a character from neither code page", foreign, DecodeStatus::kInvalid, "",
       "U+0436 at position 3"},
      {"a cut text", cut, DecodeStatus::kInvalid, "", "cut short"},
      {"a flipped byte in the compressed data", ThroughCodePage(bad_block, 1250),
       DecodeStatus::kInvalid, "", "the compressed stream is broken: invalid block type"},
      {"a flipped byte in the checksum", ThroughCodePage(bad_checksum, 1250),
       DecodeStatus::kInvalid, "", "the Adler-32 checksum does not match"},
      {"a changed last byte of the checksum", ThroughCodePage(bad_checksum_end, 1250),
       DecodeStatus::kInvalid, "", "the Adler-32 checksum does not match"},
      {"a character after the checksum", ThroughCodePage(trailing, 1250), DecodeStatus::kInvalid,
       "", "characters follow the end of the compressed stream"},
      {"a line break inside the frame", example.substr(0, 2) + "\n" + example.substr(2),
       DecodeStatus::kDecoded, kLine, nullptr},
      {"no frame", example.substr(1), DecodeStatus::kInvalid, "", "does not begin with \"#\""},
      {"no closing frame", example.substr(0, example.size() - 1), DecodeStatus::kInvalid, "",
       "does not end with \"#\""},
      {"a lone #", " # ", DecodeStatus::kInvalid, "", "does not end with \"#\""},
      {"the empty frame of a failed encoding", "##", DecodeStatus::kInvalid, "", "empty frame"},
      {"an empty text", " \n", DecodeStatus::kInvalid, "", "empty"},
      {"not UTF-8", "#x\x9c#", DecodeStatus::kInvalid, "", "not UTF-8 (byte 3)"},
      {"no zlib header", "#abc#", DecodeStatus::kInvalid, "", "zlib header"},
      {"another zlib header", ThroughCodePage(bad_header, 1252), DecodeStatus::kInvalid, "",
       "zlib header"},
      {"too long", "#" + std::string(219, 'a') + "#", DecodeStatus::kInvalid, "", "at most 218"},
      {"the line of an empty record", text("|||||||||||"), DecodeStatus::kInvalid, "",
       "not a machine line: its processor_architecture"},
  };
  for (const Case& c : cases) ExpectCase(c, DecodePastedText(c.text));
}

// What mail and chat programs and people do to the text on its way: break it across lines, put a
// tab in, quote it or put a label before it. Line breaks and tabs are dropped wherever they are;
// the frame starts at the first "#" before "x" and the character of byte 9C and ends at the last
// "#"; what the rest leaves is checked as strictly as ever.
TEST(DecodePastedText, WhatUsersPaste) {
  // Changes are made to the program's bytes, then the text is read through a code page.
  const std::string bytes = EncodedText(kLine);
  auto polish = [](const std::string& text) { return ThroughCodePage(text, 1250); };
  auto broken_every = [](std::string text, std::size_t width, const std::string& line_break) {
    for (std::size_t at = width; at < text.size(); at += width + line_break.size()) {
      text.insert(at, line_break);
    }
    return text;
  };
  const std::string example = polish(bytes);
  std::string damaged = bytes;
  damaged[bytes.size() / 2] = damaged[bytes.size() / 2] == 'A' ? 'B' : 'A';

  const Case cases[] = {
      {"broken across lines with CR LF", polish(broken_every(bytes, 20, "\r\n")),
       DecodeStatus::kDecoded, kLine, nullptr},
      {"broken across lines with LF, code page 1252",
       ThroughCodePage(broken_every(bytes, 7, "\n"), 1252), DecodeStatus::kDecoded, kLine, nullptr},
      {"a tab inside", polish(bytes.substr(0, 10) + "\t" + bytes.substr(10)),
       DecodeStatus::kDecoded, kLine, nullptr},
      {"in double quotes", "\"" + example + "\"", DecodeStatus::kDecoded, kLine, nullptr},
      {"in typographic quotes", "\u201E" + example + "\u201D", DecodeStatus::kDecoded, kLine,
       nullptr},
      {"after a label, with a full stop", "Machine data: #x" + example.substr(2) + ".",
       DecodeStatus::kDecoded, kLine, nullptr},
      {"a label with a # of its own", "Order #12: " + example, DecodeStatus::kDecoded, kLine,
       nullptr},
      {"a label in Cyrillic", "\u0414\u0430\u043D\u043D\u044B\u0435 " + example,
       DecodeStatus::kDecoded, kLine, nullptr},
      {"damaged inside a label", "Data: " + polish(damaged), DecodeStatus::kInvalid, "", nullptr},
      {"cut short inside a label", "Data: " + polish(bytes.substr(0, bytes.size() - 6)),
       DecodeStatus::kInvalid, "", "cut short"},
      {"a blank inside the frame is not dropped",
       polish(bytes.substr(0, 10) + " " + bytes.substr(10)), DecodeStatus::kInvalid, "", nullptr},
  };
  for (const Case& c : cases) ExpectCase(c, DecodePastedText(c.text));
}

// Each kind of unreadable text is told apart, so that a person can be told what to do about it.
TEST(DecodePastedText, SaysWhichKindOfFault) {
  const std::string bytes = EncodedText(kLine);
  auto polish = [](const std::string& text) { return ThroughCodePage(text, 1250); };
  std::string checksum = bytes;
  checksum[checksum.size() - 2] = checksum[checksum.size() - 2] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string text;
    DecodeError kind;
  } cases[] = {
      {"white space only", " \r\n", DecodeError::kEmpty},
      {"a sentence", "hello world", DecodeError::kNoPasteLine},
      {"too long", "#x" + std::string(230, 'a') + "#", DecodeError::kTooLong},
      {"the program's failed encoding", "##", DecodeError::kEmptyFrame},
      {"a letter from neither code page", "#x\u015B\u0436#", DecodeError::kNotProgramText},
      {"an unescaped control byte", "#x\u015B\u0001\u0003#", DecodeError::kNotProgramText},
      {"cut short before its end", polish(bytes.substr(0, bytes.size() - 8) + "#"),
       DecodeError::kCutShort},
      {"cut short with no closing #", polish(bytes.substr(0, 40)), DecodeError::kCutShort},
      {"checksum changed", polish(checksum), DecodeError::kChanged},
      {"a valid stream of another line", ThroughCodePage(EncodedText("hello"), 1250),
       DecodeError::kNotMachineLine},
  };
  for (const auto& c : cases) {
    const DecodeResult result = DecodePastedText(c.text);
    EXPECT_EQ(result.status, DecodeStatus::kInvalid) << c.what;
    EXPECT_EQ(static_cast<int>(result.error_kind), static_cast<int>(c.kind))
        << c.what << ": " << result.error;
  }
}

// The decoder reads a text of up to 16 KiB, wherever the paste line stands in it, and refuses a
// longer one before looking at it, though the website takes bodies of up to 64 KiB.
TEST(DecodePastedText, ReadsUpTo16KiBAndRefusesLongerTexts) {
  constexpr std::size_t kLimitByHand = 16 * 1024;
  const std::string text = ThroughCodePage(kExamplePasteLine, 1250);
  const auto padded = [](const std::string& paste_line, std::size_t size) {
    return std::string(size - paste_line.size(), ' ') + paste_line;
  };
  const struct {
    std::size_t size;
    DecodeStatus status;
  } cases[] = {
      {text.size(), DecodeStatus::kDecoded},      {kLimitByHand, DecodeStatus::kDecoded},
      {kLimitByHand + 1, DecodeStatus::kInvalid}, {32 * 1024, DecodeStatus::kInvalid},
      {64 * 1024 - 1, DecodeStatus::kInvalid},    {64 * 1024, DecodeStatus::kInvalid},
  };
  for (const auto& c : cases) {
    const DecodeResult as_text = DecodePastedText(padded(text, c.size));
    const DecodeResult as_bytes = DecodePastedBytes(padded(kExamplePasteLine, c.size));
    for (const DecodeResult* result : {&as_text, &as_bytes}) {
      EXPECT_EQ(result->status, c.status) << c.size << ": " << result->error;
      const bool too_long = c.status == DecodeStatus::kInvalid;
      EXPECT_EQ(result->error_kind == DecodeError::kTooLong, too_long) << c.size;
      if (!too_long) {
        EXPECT_EQ(result->lines, std::vector<std::string>{kLine}) << c.size;
      }
    }
  }
}

TEST(DecodePastedText, ReadsTheSameTextThroughEitherCodePage) {
  const std::string bytes = EncodedText(kLine);
  for (int code_page : {1250, 1252}) {
    DecodeResult result = DecodePastedText(ThroughCodePage(bytes, code_page));
    ASSERT_EQ(result.status, DecodeStatus::kDecoded) << code_page << ": " << result.error;
    EXPECT_EQ(result.lines.front(), kLine);
  }
}

TEST(DecodePastedText, AnotherCodePageWhenTheCallerNamesIt) {
  // A line whose compressed bytes hold a byte that Cyrillic Windows shows as a letter that
  // neither default code page has.
  const std::string line = SampleLine(
      [](const std::string& compressed) { return compressed.find('\xC0') != std::string::npos; });
  ASSERT_FALSE(line.empty());
  const std::string text = ThroughCodePage(EncodedText(line), 1251);
  DecodeResult plain = DecodePastedText(text);
  EXPECT_EQ(plain.status, DecodeStatus::kInvalid);
  EXPECT_NE(plain.error.find("in none of the code pages 1250 or 1252"), std::string::npos)
      << plain.error;

  DecodeOptions cyrillic;
  cyrillic.extra_code_pages = {1251};
  DecodeResult result = DecodePastedText(text, cyrillic);
  ASSERT_EQ(result.status, DecodeStatus::kDecoded) << result.error;
  EXPECT_EQ(result.lines.front(), line);

  DecodeOptions unknown;
  unknown.extra_code_pages = {99999};
  EXPECT_NE(DecodePastedText(text, unknown).error.find("99999"), std::string::npos);
}

TEST(DecodePastedBytes, TakesTheProgramsBytes) {
  DecodeResult result = DecodePastedBytes("\r\n" + EncodedText(kLine) + " ");
  ASSERT_EQ(result.status, DecodeStatus::kDecoded) << result.error;
  EXPECT_EQ(result.lines.front(), kLine);

  const std::string text = EncodedText(kLine);
  result = DecodePastedBytes("Data: '" + text.substr(0, 30) + "\r\n" + text.substr(30) + "'");
  ASSERT_EQ(result.status, DecodeStatus::kDecoded) << result.error;
  EXPECT_EQ(result.lines.front(), kLine);
}

TEST(DecodePastedBytes, LiteralTripleInTheCompressedBytes) {
  DecodeOptions any_line;
  any_line.require_machine_shape = false;
  std::string line = NoisyLine(3, 150);
  line.replace(60, 3, "...");
  line.replace(100, 4, "###\x07");
  const std::string text = EncodedText(line);
  ASSERT_NE(text.find("..."), std::string::npos);
  ASSERT_NE(text.find("######"), std::string::npos);
  DecodeResult result = DecodePastedBytes(text, any_line);
  ASSERT_EQ(result.status, DecodeStatus::kDecoded) << result.error;
  EXPECT_EQ(result.lines.front(), line);
}

// Runs of nine "#" in a stored block, from mixes of literal "#" and escaped bytes 7 that make nine:
// each reading takes a different number of the run's triples as literal characters. The run stands
// in the middle of the line, and at its end, where no later run of markers is left to make up for
// a wrong count of what it can take. Some mixes have a twin of the same Adler-32 ("\x07###\x07"
// and "#\x07#\x07#"), so the line is one of the readings, not always the only one.
TEST(DecodePastedBytes, RunsOfNineHashesInEveryMix) {
  DecodeOptions any_line;
  any_line.require_machine_shape = false;
  // Nine literal "#" take a thousand steps or more: only the step bound, not a slow machine's
  // clock, may stop these searches.
  any_line.limits.clock_after_steps = any_line.limits.max_steps;
  for (const std::string run : {"#########", "###\x07\x07", "\x07###\x07", "\x07\x07###",
                                "\x07\x07\x07", "#\x07\x07##", "##\x07\x07#", "#\x07##\x07"}) {
    for (std::size_t at : {std::size_t{100}, 150 - run.size()}) {
      const std::string shown = testing::PrintToString(run) + " at " + std::to_string(at);
      std::string line = NoisyLine(3, 150);
      line.replace(at, run.size(), run);
      const std::string text = EncodedText(line);
      ASSERT_NE(text.find(std::string(9, '#')), std::string::npos) << shown;
      ASSERT_EQ(text.find(std::string(10, '#')), std::string::npos) << shown;
      DecodeResult result = DecodePastedBytes(text, any_line);
      ASSERT_NE(result.status, DecodeStatus::kInvalid) << shown << ": " << result.error;
      EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), line), result.lines.end())
          << shown;
    }
  }
}

// Two runs "...." in a stored block, one from the bytes 00 2E and one from 2E 00: swapping both
// gives another line of the same length whose Adler-32 is the same, because the two swaps move
// the checksum's weighted sum by +46 and -46.
TEST(DecodePastedBytes, AmbiguousPairIsReportedWithBothLines) {
  DecodeOptions any_line;
  any_line.require_machine_shape = false;
  std::string line;
  std::string swapped;
  AmbiguousPair(line, swapped);
  const std::string text = EncodedText(line);
  ASSERT_NE(text, "##");
  DecodeResult result = DecodePastedBytes(text, any_line);
  EXPECT_EQ(result.status, DecodeStatus::kAmbiguous);
  EXPECT_TRUE(result.search_complete);
  EXPECT_EQ(result.lines, (std::vector<std::string>{line, swapped}));
}

TEST(DecodePastedBytes, HostileTextsStayWithinTheBounds) {
  for (const std::string& text : HostileTexts()) {
    for (bool machine_shape : {true, false}) {
      // The work is bounded by steps alone: the clock, a backstop for a slow machine, is never
      // asked, so that a busy machine decides nothing here.
      DecodeOptions options;
      options.require_machine_shape = machine_shape;
      options.limits.clock_after_steps = options.limits.max_steps + 1;
      DecodeResult result = DecodePastedBytes(text, options);
      EXPECT_LE(result.search_steps, DecodeOptions{}.limits.max_steps) << text;
      EXPECT_NE(result.status, DecodeStatus::kDecoded) << text;
    }
  }
}

TEST(DecodePastedText, ARealTextTakesOneInflateCallForEachStretch) {
  // The example text has no run of more than three markers, so that the search never branches:
  // one inflate call for each stretch of other bytes, one for each escape and one for each of the
  // two lone ")". Counted by hand on the text after its header: "M..0", "(((", "---", "\xd1..\xe4",
  // "@@@", "\x19bL", "%%%", "\x84..<", ")", ")", "\xef\x1f", "%%%", "]..Y", "???", "\xd0..\xc5".
  constexpr long kStretches = 15;
  DecodeOptions western_named;
  western_named.extra_code_pages = {1252};
  struct Row {
    const char* what;
    int code_page;  // 0 for the program's bytes
    DecodeOptions options;
  };
  const Row rows[] = {
      {"the program's bytes", 0, {}},
      {"through code page 1250", 1250, {}},
      {"through 1252, named again: the same bytes searched once", 1252, western_named},
  };
  for (const Row& row : rows) {
    const DecodeResult result =
        row.code_page == 0
            ? DecodePastedBytes(kExamplePasteLine, row.options)
            : DecodePastedText(ThroughCodePage(kExamplePasteLine, row.code_page), row.options);
    ASSERT_EQ(result.status, DecodeStatus::kDecoded) << row.what << ": " << result.error;
    EXPECT_EQ(result.lines.front(), kLine) << row.what;
    EXPECT_EQ(result.search_steps, kStretches) << row.what;
  }
}

TEST(DecodePastedBytes, StoppedSearchNeverGivesASingleAnswer) {
  // A run of four markers, the escape first: the search finds the line on its first branch and
  // has the other reading of the run (literal first) still to try. With just enough steps for the
  // first, the search stops holding one reading: it must not call that one decoded.
  const std::string line = SampleLine([](const std::string& c) { return HasRunOfFour(c, true); });
  ASSERT_FALSE(line.empty());
  const std::string text = EncodedText(line);
  const DecodeResult full = DecodePastedBytes(text);
  ASSERT_EQ(full.status, DecodeStatus::kDecoded) << full.error;
  long budget = 1;
  DecodeResult result;
  for (; budget < full.search_steps; ++budget) {
    DecodeOptions tight;
    tight.limits.max_steps = budget;
    result = DecodePastedBytes(text, tight);
    if (!result.lines.empty()) break;
  }
  ASSERT_LT(budget, full.search_steps) << "the line is found only by the whole search";
  EXPECT_EQ(result.status, DecodeStatus::kAmbiguous);
  EXPECT_FALSE(result.search_complete);
  EXPECT_EQ(result.lines, std::vector<std::string>{line});
  EXPECT_NE(result.error.find("stopped at its limit"), std::string::npos) << result.error;
}

// The clock is a backstop behind the step bound: it stops a search that the steps would let run,
// and it is not asked before clock_after_steps, so a real text is never cut short by it.
TEST(DecodePastedBytes, TimeLimitStopsTheSearchOnlyAfterItsSteps) {
  struct Row {
    const char* what;
    std::string text;
    long clock_after_steps;
    DecodeStatus status;
    bool complete;
  };
  const Row rows[] = {
      {"a hostile text, the clock asked at once", HostileTexts()[0], 0, DecodeStatus::kInvalid,
       false},
      {"a hostile text of another marker", HostileTexts()[3], 16, DecodeStatus::kInvalid, false},
      {"the example, the clock asked from step 1000", kExamplePasteLine, 1000,
       DecodeStatus::kDecoded, true},
  };
  for (const Row& row : rows) {
    DecodeOptions options;
    options.limits.max_steps = 200000;
    options.limits.clock_after_steps = row.clock_after_steps;
    options.limits.max_time = std::chrono::microseconds(0);
    DecodeResult result = DecodePastedBytes(row.text, options);
    EXPECT_EQ(result.status, row.status) << row.what << ": " << result.error;
    EXPECT_EQ(result.search_complete, row.complete) << row.what;
    // The clock is read every 16 steps from clock_after_steps on; a time limit of 0 ends the
    // search at the first reading.
    if (!row.complete) {
      EXPECT_LE(result.search_steps, row.clock_after_steps + 16) << row.what;
    }
  }
}

}  // namespace
}  // namespace machinedata
