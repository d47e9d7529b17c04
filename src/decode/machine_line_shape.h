// The shape of a machine line as the program joins it, and its twelve facts by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/machine_record.h"

namespace machinedata {

// The facts' names, slot 1 first, as the receiving side reports them.
extern const char* const kFactNames[kSlotCount];

// Slots 2 to 10 hold numbers; the others hold texts.
bool IsNumberSlot(int slot);

// The twelve facts of a machine line, as the line writes them.
struct MachineFacts {
  std::string hardware_address;
  std::string processor_architecture;
  std::string processor_count;
  std::string processor_type;
  std::string processor_level;
  std::string processor_revision;
  std::string os_version;
  std::string constant;
  std::string drive_c_type;
  std::string drive_c_serial;
  std::string ip_address;
  std::string gateway;

  // The fact of slot index + 1, for going through all of them in slot order.
  std::string& operator[](int index);
  const std::string& operator[](int index) const;
};

// One reading of a pasted text: the line, and its facts when it has the machine line's shape.
struct Reading {
  std::string line;
  std::optional<MachineFacts> facts;
};

// Splits each line once.
std::vector<Reading> ReadingsOf(const std::vector<std::string>& lines);

// True when the line has the shape the join gives on a real machine: twelve pieces between eleven
// "|"; piece 1 empty or a hardware address (one to five "XX-" groups, or six "XX" groups joined
// by "-"); pieces 2 to 9 decimal numbers of at most 10 characters and piece 10 one of at most 15,
// each a 32-bit signed value written without leading zeros; pieces 11 and 12 empty or a dotted
// IPv4 address, which may carry the NUL and leftover bytes of the adapter's field when those
// hold a "." (the join cuts the field after its last "."). The pieces go to facts; otherwise why
// tells the first fault.
bool SplitMachineLine(std::string_view line, MachineFacts& facts, std::string& why);

// The same check, keeping no facts: nothing is copied.
bool HasMachineLineShape(std::string_view line, std::string& why);

}  // namespace machinedata
