// The shape of a machine line as the program joins it, and its twelve facts by name.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "line/machine_record.h"

namespace machinedata {

// The facts' names, slot 1 first, as the receiving side reports them.
extern const char* const kFactNames[kSlotCount];

// Slots 2 to 10 hold numbers; the others hold texts.
bool IsNumberSlot(int slot);

using MachineFacts = std::array<std::string_view, kSlotCount>;

// True when the line has the shape the join gives on a real machine: twelve pieces between eleven
// "|"; piece 1 empty or a hardware address (one to five "XX-" groups, or six "XX" groups joined
// by "-"); pieces 2 to 9 decimal numbers of at most 10 characters and piece 10 one of at most 15,
// each a 32-bit signed value written without leading zeros; pieces 11 and 12 empty or a dotted
// IPv4 address, which may carry the NUL and leftover bytes of the adapter's field when those
// hold a "." (the join cuts the field after its last "."). The pieces go to facts (views into
// the line); otherwise why tells the first fault.
bool SplitMachineLine(std::string_view line, MachineFacts& facts, std::string& why);

}  // namespace machinedata
