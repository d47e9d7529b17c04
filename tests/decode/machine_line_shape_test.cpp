
// The machine line's shape: what the join of a real machine's record can give, and nothing else.
#include "decode/machine_line_shape.h"

#include <gtest/gtest.h>

#include <string>

#include "case_tables.h"

namespace machinedata {
namespace {

using namespace std::string_literals;

// Holds the nine numeric facts with a "|" on both sides, so that a test adds only a hardware
// address before and two addresses after to get twelve facts and eleven bars. One table lists
// lines the splitter must accept, the other lines it must refuse with a reason that names the fact
// at fault.
const std::string kNumbers = "|0|2|586|6|10|601|1|2|-817|";

TEST(SplitMachineLine, AcceptsWhatTheJoinWrites) {
  // The hardware address may be empty or stop after a dash. An IP address may be empty, or be
  // followed by a zero byte, further bytes, a dot and up to three more bytes.
  const std::string lines[] = {
      "00-1A-2B-3C-4D-5E" + kNumbers + "192.168.1.10|192.168.1.1",
      kNumbers + "|",
      "00-" + kNumbers + "0.0.0.0|",
      "00-1A-2B-3C-4D-" + kNumbers + "|255.255.255.255",
      "00-1A-2B-3C-4D-5E|-1|2147483647|-999999999|0|0|0|0|0|-2147483648|1.2.3.4|5.6.7.8",
      "00-1A-2B-3C-4D-5E" + kNumbers + "10.0.0.1\0\x81.7"s + "|10.0.0.2\0\0\0\0\0.\0"s,
      kNumbers + "1.1.1.1\0\x01.\x02\x03\x04"s + "|1.1.1.1\0\0\0\0\0.123"s,
  };
  for (const std::string& line : lines) {
    MachineFacts facts;
    std::string why;
    EXPECT_TRUE(SplitMachineLine(line, facts, why)) << line << ": " << why;
  }
  MachineFacts facts;
  std::string why;
  // Facts are numbered from 0 in the order of the line: 9 is the drive's serial, 11 the gateway.
  ASSERT_TRUE(SplitMachineLine(lines[0], facts, why));
  EXPECT_EQ(facts[0], "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(facts[9], "-817");
  EXPECT_EQ(facts[11], "192.168.1.1");
}

TEST(SplitMachineLine, RefusesOtherShapes) {
  const testing_support::StringCase rows[] = {
      {"", "0 \"|\""},
      {"|||||||||||", "processor_architecture"},
      {kNumbers + "|" + "|", "more than eleven"},
      {"00-1a-2B-3C-4D-5E" + kNumbers + "|", "hardware_address"},
      {"00-1A-2B-3C-4D-5E-" + kNumbers + "|", "hardware_address"},
      {"00-1A-2B-3C-4D-5E-6F" + kNumbers + "|", "hardware_address"},
      {"00" + kNumbers + "|", "hardware_address"},
      {"|+1|2|586|6|10|601|1|2|-817||", "processor_architecture"},
      {"|01|2|586|6|10|601|1|2|-817||", "processor_architecture"},
      {"|-0|2|586|6|10|601|1|2|-817||", "processor_architecture"},
      {"|0|2147483648|586|6|10|601|1|2|-817||", "processor_count"},
      {"|0|2|-1000000000|6|10|601|1|2|-817||", "processor_type"},
      {"|0|2|586|6|10|601|1|2|||", "drive_c_serial"},
      {"|0|2|586|6|10|601|1|2| 1||", "drive_c_serial"},
      {kNumbers + "256.1.1.1|", "ip_address"},
      {kNumbers + "1.1.1|", "ip_address"},
      {kNumbers + "1.1.1.1.|", "ip_address"},
      {kNumbers + "1.1.1.1\0"s + "|", "ip_address"},
      {kNumbers + "1.1.1.1\0.1234"s + "|", "ip_address"},
      {kNumbers + "|1.1.1.1\0\0\0\0\0\0\0\0\0\0.1"s, "gateway"},
  };
  for (const auto& row : rows) {
    MachineFacts facts;
    std::string why;
    EXPECT_FALSE(SplitMachineLine(row.given, facts, why)) << row.given;
    EXPECT_NE(why.find(row.expected), std::string::npos) << row.given << ": " << why;
  }
}

}  // namespace
}  // namespace machinedata
