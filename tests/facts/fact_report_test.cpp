// The printable report of `pasteline facts`, and the command off Windows.
#include "facts/fact_report.h"
#include "line/display_text.h"
#include "test_helpers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "facts/install_language.h"

namespace machinedata {
namespace {

using namespace std::string_literals;

// Each byte is judged by its own value: 0x20 to 0x7E pass through and the others become \x and two
// lowercase hex digits. The s suffix on the third case keeps its NUL, because a plain literal
// would end the string there.
TEST(EscapeForDisplay, LeavesPrintableAsciiAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // The backslash is doubled, so a text that really holds the four characters \x00 shows as \\x00
  // and can't be taken for an escaped NUL byte.
  const Case cases[] = {
      {"", ""},
      {" 0-9 A~z |#", " 0-9 A~z |#"},
      {"10.0.0.1\0\x01"s, "10.0.0.1\\x00\\x01"},
      {"\x1f\x7f\x80\x9c\xff", "\\x1f\\x7f\\x80\\x9c\\xff"},
      {"a\\x00", "a\\\\x00"},
      {"\t\r\n", "\\x09\\x0d\\x0a"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForDisplay(c.bytes), c.shown);
}

TEST(FactReport, PrintsLanguageSlotsAndBothLinesOneALine) {
  MachineRecord record;
  record.Slot(kSlotHardwareAddress).Store("02-FC-00-00-00-01");
  record.Slot(kSlotProcessorArchitecture).Store("9");
  // The seven NULs after the address are part of the stored text. They aren't blanks, so the
  // report shows each as \x00, while the machine line below is given by hand without them.
  record.Slot(kSlotIpAddress).Store("10.0.0.1\0\0\0\0\0\0\0"s);
  MachineLine machine_line("02-FC-00-00-00-01|9||||||||||10.0.0.1|");
  PasteLine paste_line;
  // Fills paste_line from machine_line, so it has to run before the first report is made.
  EncodePasteLine(machine_line, paste_line);

  const std::string expected =
      "interface language: 1 (Polish)\n"
      "slot 1: 02-FC-00-00-00-01\n"
      "slot 2: 9\n"
      "slot 3: \n"
      "slot 4: \n"
      "slot 5: \n"
      "slot 6: \n"
      "slot 7: \n"
      "slot 8: \n"
      "slot 9: \n"
      "slot 10: \n"
      "slot 11: 10.0.0.1\\x00\\x00\\x00\\x00\\x00\\x00\\x00\n"
      "slot 12: \n"
      "machine line: 02-FC-00-00-00-01|9||||||||||10.0.0.1|\n"
      // Made outside this program: Python's zlib.compress(line, 6), the escapes (1A "+++",
      // 03 "---", 00 "...", 0A "&&&") and the frame written in by hand, and each byte outside
      // 20 to 7E shown as \xNN.
      "paste line: #x\\x9c30\\xd2us\\xd650\\x80!\\xc3+++\\xcb+++804\\xd0---A\\xc3+++..."
      "\\xc1q&&&\\xd3#\n";
  EXPECT_EQ(FactReport(kLanguagePolish, record, machine_line, paste_line), expected);
  std::string english = FactReport(kLanguageEnglish, record, machine_line, paste_line);
  // The + 1 keeps the newline in the compared text. Without a newline, npos + 1 wraps to 0, the
  // substring is empty and the check fails.
  EXPECT_EQ(english.substr(0, english.find('\n') + 1), "interface language: 2 (English)\n");
  EXPECT_EQ(paste_line.Text().substr(0, 3), "#x\x9c");
}

int PastelineStatus(const std::string& arguments, std::string& output) {
  // Standard error is dropped, so the output is free of error messages.
  const testing_support::ToolRun run =
      testing_support::RunCommand(PASTELINE_PATH " " + std::string(arguments) + " 2>/dev/null");
  // Appends, so a caller that compares the whole output has to pass an empty string.
  output += run.output;
  return run.status;
}

TEST(PastelineFacts, NeedsWindowsAndSaysSoWithStatus2) {
  for (const char* arguments : {"facts", "facts --raw", "facts --bogus"}) {
    std::string output;
    EXPECT_EQ(PastelineStatus(arguments, output), 2) << arguments;
    EXPECT_EQ(output, "") << arguments;
  }
  std::string help;
  EXPECT_EQ(PastelineStatus("--help", help), 0);
  // The blanks on both sides tie the match to the command's own entry in the help, not to a longer
  // word.
  EXPECT_NE(help.find("  facts "), std::string::npos);
}

}  // namespace
}  // namespace machinedata
