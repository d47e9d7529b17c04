// Joining the machine record's slots into the machine line.
#include "line/machine_record.h"

#include "kit/text_conversion.h"

namespace machinedata {
namespace {

// Reads up to `count` characters of the IP text starting at 1-based position `position`, never
// past the text's end.
int32_t ReadGroup(const IpText& ip_text, std::size_t position, std::size_t count) {
  // Position 0 would wrap round to a huge start and fall into the next test.
  std::size_t start = position - 1;
  // A start past the end, as after a dot in the last column, becomes a read of zero characters.
  if (start >= IpText::kCapacity) return IStringToInteger(ip_text.data(), 0);
  std::size_t available = IpText::kCapacity - start;
  if (count > available) count = available;
  return IStringToInteger(ip_text.data() + start, static_cast<int32_t>(count));
}

// Joins onto the line's trimmed text, so the blanks that fill the rest of the line don't come
// between pieces.
void AppendToLine(MachineLine& machine_line, std::string_view piece) {
  machine_line.StoreJoined(machine_line.Trimmed(), piece);
}

}  // namespace

int32_t NetworkPrefixLength(const IpText& ip_text) {
  std::size_t last_dot = ip_text.Chars().rfind('.');
  // p is the 0-based start of the last group; without a dot the whole text counts as that group.
  std::size_t p = last_dot == std::string_view::npos ? 0 : last_dot + 1;
  int32_t group = ReadGroup(ip_text, p + 1, 3);
  // A zero result is tried again with fewer characters, down to one.
  if (group == 0) group = ReadGroup(ip_text, p + 1, 2);
  if (group == 0) group = ReadGroup(ip_text, p + 1, 1);
  std::size_t length = group < 10 ? p + 1 : group < 100 ? p + 2 : p + 3;
  // With the dot in the last column, p + 1 would be one past the capacity.
  if (length > IpText::kCapacity) length = IpText::kCapacity;
  return static_cast<int32_t>(length);
}

void JoinMachineRecord(MachineRecord& record, MachineLine& machine_line) {
  machine_line.Clear();
  for (int number = 1; number <= kSlotCount; ++number) {
    SlotText& slot = record.Slot(number);
    slot.LeftAdjust();
    std::string_view piece = slot.Trimmed();
    // Declared outside the branch because piece may point into it until it has been appended.
    IpText ip_text;
    if (number == kSlotIpAddress || number == kSlotGateway) {
      ip_text.Store(piece);
      piece = TrimBlanks(ip_text.Chars().substr(0, NetworkPrefixLength(ip_text)));
    }
    AppendToLine(machine_line, piece);
    // No bar follows the last slot, so there are always eleven separators, and an empty slot shows
    // as two bars side by side unless the line was cut.
    if (number < kSlotCount) AppendToLine(machine_line, "|");
  }
}

}  // namespace machinedata
