// The built pasteline tool, run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace {

using machinedata::testing_support::kExampleLine;
using machinedata::testing_support::kExamplePasteLine;
using machinedata::testing_support::RunPasteline;
using machinedata::testing_support::ToolRun;

// Runs the built tool as a process with given arguments and standard input, and checks its exit
// status and what it prints. Input that is empty, blank or only a line ending gives the same text.
TEST(PastelineEncode, PrintsThePasteLineAndANewline) {
  struct Case {
    std::string input;
    std::string output;
  };
  const std::string empty_text = "#x\x9c---............\x01#\n";
  const Case cases[] = {
      {"", empty_text},
      {"\n", empty_text},
      {"\r\n", empty_text},
      {std::string(300, ' '), empty_text},
      {kExampleLine + "\n", kExamplePasteLine + "\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunPasteline("encode", c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, c.output) << c.input;
  }
}

TEST(PastelineEncode, CutsInputAt200Characters) {
  std::string long_line(250, 'a');
  EXPECT_EQ(RunPasteline("encode", long_line).output,
            RunPasteline("encode", long_line.substr(0, 200)).output);
  // Shows that the cut is not too early: the 200th character still changes the output.
  EXPECT_NE(RunPasteline("encode", long_line.substr(0, 199)).output,
            RunPasteline("encode", long_line.substr(0, 200)).output);
}

TEST(Pasteline, UsageErrorsExitWith2) {
  // No command, an unknown command, an unknown option and a surplus argument all count as usage
  // errors, while asking for help succeeds.
  for (const char* arguments : {"", "frobnicate", "--bogus", "encode extra"}) {
    EXPECT_EQ(RunPasteline(arguments, "").status, 2) << arguments;
  }
  ToolRun help = RunPasteline("--help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("encode"), std::string::npos);
}

}  // namespace
