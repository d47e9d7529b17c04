// `pasteline decode` and `pasteline diff`, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include "sample_lines.h"
#include "test_helpers.h"

namespace machinedata {
namespace {

using testing_support::RunPasteline;
using testing_support::ToolRun;

// A pasted text in single quotes for the shell: a paste line never holds an apostrophe.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The tests encode this line, hand it to the program as an argument or on standard input, and
// compare exit status and output: 0 for a result, 1 for a text that cannot be read, 2 for wrong
// usage, 3 for more than one reading.
const std::string& kLine = testing_support::kExampleLine;
// Differs from kLine in three facts, the processor count, the OS version and the IP address; the
// diff test expects just these, in the order of the line.
const std::string kOtherLine =
    "00-1A-2B-3C-4D-5E|0|4|586|6|10|1000|1|2|-817|192.168.1.11|192.168.1.1";

// The text as a Polish Windows shows it. Tests with --raw pass EncodedText's bytes without this
// step.
std::string Pasted(const std::string& line) { return ThroughCodePage(EncodedText(line), 1250); }

TEST(PastelineDecode, PrintsTheLineAndTheNamedFacts) {
  const std::string expected = "line: " + kLine +
                               "\nhardware_address: 00-1A-2B-3C-4D-5E\n"
                               "processor_architecture: 0\nprocessor_count: 2\n"
                               "processor_type: 586\nprocessor_level: 6\nprocessor_revision: 10\n"
                               "os_version: 601\nconstant: 1\ndrive_c_type: 2\n"
                               "drive_c_serial: -817\nip_address: 192.168.1.10\n"
                               "gateway: 192.168.1.1\n";
  // The line end after the closing "#" must not change the result.
  ToolRun from_input = RunPasteline("decode", Pasted(kLine) + "\r\n");
  EXPECT_EQ(from_input.status, 0);
  EXPECT_EQ(from_input.output, expected);
  ToolRun from_argument = RunPasteline("decode " + Quoted(Pasted(kLine)));
  EXPECT_EQ(from_argument.status, 0);
  EXPECT_EQ(from_argument.output, expected);
  ToolRun raw = RunPasteline("decode --raw -", EncodedText(kLine));
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.output, expected);
}

TEST(PastelineDecode, JsonForEachStatus) {
  ToolRun decoded = RunPasteline("decode --json", Pasted(kLine));
  EXPECT_EQ(decoded.status, 0);
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(decoded.output.rfind("{\"status\": \"decoded\", \"line\": \"" + kLine + "\"", 0), 0u)
      << decoded.output;
  EXPECT_NE(decoded.output.find("\"drive_c_serial\": -817, "), std::string::npos);
  EXPECT_EQ(decoded.output.back(), '\n');

  ToolRun invalid = RunPasteline("decode --json", "#abc#");
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.output.rfind("{\"status\": \"invalid\", \"error\": \"", 0), 0u)
      << invalid.output;

  std::string line;
  std::string swapped;
  AmbiguousPair(line, swapped);
  ToolRun ambiguous = RunPasteline("decode --json --raw --any-line", EncodedText(line));
  EXPECT_EQ(ambiguous.status, 3);
  EXPECT_EQ(ambiguous.output.rfind("{\"status\": \"ambiguous\", \"readings\": [{\"line\": \"", 0),
            0u)
      << ambiguous.output;
  // The pair holds a zero byte before a dot and one after a dot. JSON writes the zero byte as a
  // six-character escape, so both orders can be searched for as plain text.
  EXPECT_NE(ambiguous.output.find("\\u0000."), std::string::npos);
  EXPECT_NE(ambiguous.output.find(".\\u0000"), std::string::npos);
}

TEST(PastelineDecode, InvalidTextExitsWith1) {
  EXPECT_EQ(RunPasteline("decode", "").status, 1);
  // The frame holds just the two header bytes, 78 and 9C, with no compressed data after them.
  EXPECT_EQ(RunPasteline("decode", "#x\xc5\x9b#").status, 1);
  // The named page is tried besides the default ones, not in their place: the header's 9C became
  // U+015B through 1250, a letter that 1251 lacks.
  EXPECT_EQ(RunPasteline("decode --codepage 1251", Pasted(kLine)).status, 0);
}

TEST(PastelineDiff, ListsTheFactsThatDiffer) {
  // "-" stands for standard input on either side. Differences still exit with 0; 1 is kept for a
  // text that cannot be read.
  ToolRun changed = RunPasteline("diff " + Quoted(Pasted(kLine)) + " -", Pasted(kOtherLine));
  EXPECT_EQ(changed.status, 0);
  EXPECT_EQ(changed.output,
            "processor_count: 2 -> 4\nos_version: 601 -> 1000\n"
            "ip_address: 192.168.1.10 -> 192.168.1.11\n");
  ToolRun same = RunPasteline("diff - " + Quoted(Pasted(kLine)), Pasted(kLine));
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.output, "no fact differs\n");
  // Without the quotes the shell would take "#abc#" as the start of a comment and drop it.
  EXPECT_EQ(RunPasteline("diff - '#abc#'", Pasted(kLine)).status, 1);
}

// "a" and "b" are no paste lines either, so a status of 2 and not 1 shows that the arguments are
// judged before any text is decoded. "diff - -" is refused because one standard input cannot give
// both texts.
TEST(PastelineDecodeAndDiff, UsageErrorsExitWith2) {
  for (const char* arguments :
       {"decode --bogus", "decode a b", "decode --codepage", "decode --codepage x", "diff",
        "diff a", "diff a b c", "diff - -", "diff --any-line a b", "diff --json a b"}) {
    EXPECT_EQ(RunPasteline(arguments).status, 2) << arguments;
  }
}

}  // namespace
}  // namespace machinedata
