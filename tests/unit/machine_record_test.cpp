// Joining the machine record: pieces, separators, the IP prefix count and the 200-character cut.
#include "line/machine_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/text_conversion.h"

namespace machinedata {
namespace {

using namespace std::string_literals;

// An adapter's 16-character address field as slots 11 and 12 receive it.
std::string AddressField(const std::string& dotted, char filler = '\0') {
  std::string field = dotted + '\0';
  field.resize(16, filler);
  return field;
}

MachineRecord ExampleRecord() {
  MachineRecord record;
  record.Slot(kSlotHardwareAddress).Store("00-1A-2B-3C-4D-5E");
  const int32_t numbers[] = {0, 2, 586, 6, 10, 601, 1, 2};
  // Slots are numbered from 1, so numbers[0] goes to slot 2 and the last to slot 9. The fields are
  // right-aligned, which gives the join leading blanks to remove.
  for (int i = 0; i < 8; ++i) IntegerToString(numbers[i], record.Slot(2 + i), "(i10)");
  IntegerToString(-817, record.Slot(kSlotDriveCSerial), "(i15)");
  record.Slot(kSlotIpAddress).Store(AddressField("192.168.1.10"));
  record.Slot(kSlotGateway).Store(AddressField("192.168.1.1"));
  return record;
}

// Takes the record by value because the join changes its slots; the caller's record stays as it
// was.
std::string Joined(MachineRecord record) {
  MachineLine line;
  JoinMachineRecord(record, line);
  return std::string(line.Chars());
}

// The text must not exceed 200 characters, or the unsigned subtraction wraps around and the string
// constructor throws.
std::string Padded(const std::string& text) { return text + std::string(200 - text.size(), ' '); }

TEST(JoinMachineRecord, JoinsTheTwelvePiecesWithElevenSeparators) {
  const std::string expected =
      "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
  // The pieces have 57 characters and the separators add 11.
  ASSERT_EQ(expected.size(), 68u);
  EXPECT_EQ(Joined(ExampleRecord()), Padded(expected));
}

TEST(JoinMachineRecord, EmptyPiecesKeepTheirSeparators) {
  MachineRecord blank_gateway = ExampleRecord();
  blank_gateway.Slot(kSlotGateway).Clear();
  EXPECT_EQ(Joined(blank_gateway),
            Padded("00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|"));

  // A record that no probe wrote: every piece empty, the separators still there.
  EXPECT_EQ(Joined(MachineRecord()), Padded("|||||||||||"));

  MachineRecord zero_ip = ExampleRecord();
  // The filler after the NUL must not reach the line, so no Z appears in the expected text.
  zero_ip.Slot(kSlotIpAddress).Store(AddressField("0.0.0.0", 'Z'));
  EXPECT_EQ(Joined(zero_ip),
            Padded("00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|0.0.0.0|192.168.1.1"));
}

// Each long piece takes 31 characters with its separator. Six of them make 186, so the cut at 200
// falls 14 characters into the seventh piece.
TEST(JoinMachineRecord, CutsAnOverlongLineAt200) {
  MachineRecord record;
  std::string joined;
  for (int number = 1; number <= kSlotCount; ++number) {
    std::string piece(30, static_cast<char>('a' + number));
    if (number == kSlotIpAddress || number == kSlotGateway) piece = "1.2.3.4";
    record.Slot(number).Store(piece);
    joined += piece;
    if (number < kSlotCount) joined += '|';
  }
  ASSERT_GT(joined.size(), 200u);
  EXPECT_EQ(Joined(record), joined.substr(0, 200));
}

TEST(JoinMachineRecord, LeftAdjustsEverySlotInPlace) {
  MachineRecord record = ExampleRecord();
  MachineLine line;
  JoinMachineRecord(record, line);
  // The join leaves its adjustment in the record itself: the processor type goes in as "
  // 586" and comes out starting with its first digit.
  for (const SlotText& slot : record.slots) {
    EXPECT_NE(slot[0], ' ') << slot.Chars();
  }
  EXPECT_EQ(record.Slot(kSlotProcessorType).Chars(), Padded("586"));
}

TEST(NetworkPrefixLength, CountsUpToTheLastDigitOfTheAddress) {
  struct Case {
    std::string ip_text;
    int32_t length;
  };
  const Case cases[] = {
      {AddressField("192.168.1.10"), 12},
      {AddressField("10.0.0.138"), 10},
      {AddressField("192.168.1.100"), 13},
      {AddressField("255.255.255.255"), 15},
      {AddressField("0.0.0.0"), 7},
      {AddressField("10.0.0.1", 'x'), 8},
      {"", 1},
      {"1234", 3},
      {std::string(99, '9') + ".", 100},
      {std::string(97, '9') + ".25", 100},
  };
  for (const Case& c : cases) {
    IpText ip_text(c.ip_text);
    EXPECT_EQ(NetworkPrefixLength(ip_text), c.length) << '[' << c.ip_text << ']';
  }
}

}  // namespace
}  // namespace machinedata
