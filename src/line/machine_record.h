// The machine record (twelve fact slots) and its join into the one-line machine text.
#pragma once

#include <cstdint>

#include "kit/fixed_text.h"

namespace machinedata {

constexpr int kSlotCount = 12;
constexpr std::size_t kSlotWidth = 200;
constexpr std::size_t kMachineLineWidth = 200;
constexpr std::size_t kIpTextWidth = 100;

using SlotText = FixedText<kSlotWidth>;
using MachineLine = FixedText<kMachineLineWidth>;
using IpText = FixedText<kIpTextWidth>;

// Slot numbers as the facts use them (1-based, as in the joined line).
enum Slot : int {
  kSlotHardwareAddress = 1,
  kSlotProcessorArchitecture = 2,
  kSlotProcessorCount = 3,
  kSlotProcessorType = 4,
  kSlotProcessorLevel = 5,
  kSlotProcessorRevision = 6,
  kSlotOsVersion = 7,
  kSlotConstant = 8,
  kSlotDriveCType = 9,
  kSlotDriveCSerial = 10,
  kSlotIpAddress = 11,
  kSlotGateway = 12,
};

// Twelve 200-character slots, one after another. A new record is all blanks, so a slot that no
// probe writes joins as an empty piece.
struct MachineRecord {
  SlotText slots[kSlotCount];

  SlotText& Slot(int number) { return slots[number - 1]; }
  const SlotText& Slot(int number) const { return slots[number - 1]; }
};
static_assert(sizeof(MachineRecord) == kSlotCount * kSlotWidth, "slots lie one after another");

// The number of characters at the start of an IP text that make up the dotted address: the count
// ends after the digits of the last group, never beyond the text's 100 characters.
int32_t NetworkPrefixLength(const IpText& ip_text);

// Left-adjusts every slot in place and joins their pieces with "|" into machine_line, cut at 200.
void JoinMachineRecord(MachineRecord& record, MachineLine& machine_line);

}  // namespace machinedata
