// machinedata_licence.h's paste text: this machine's data gathered by the dialog's own stages, in
// the program's bytes and, read in the system's ANSI code page as the clipboard reads them, UTF-16.
#include <windows.h>

#include <cstdint>

#include "driver/compose_paste_line.h"
#include "licence/machinedata_licence.h"

namespace {

using machinedata::PasteLine;

// The text the data box holds: the paste line without the blanks the box would drop.
std::string_view ShownText(const PasteLine& paste_line) {
  return machinedata::TrimTrailingBlanks(paste_line.Text());
}

void GatherShownPasteLine(PasteLine& paste_line) {
  machinedata::MachineRecord record;
  machinedata::MachineLine machine_line;
  machinedata::GatherPasteLine(record, machine_line, paste_line);
}

// Copies `count` units and a NUL when `size` holds them, else leaves an empty text; returns the
// size needed.
template <typename Unit>
int32_t CopyWithSize(const Unit* units, int32_t count, Unit* buffer, int32_t size) {
  const int32_t needed = count + 1;
  if (buffer == nullptr || size <= 0) return needed;
  if (needed > size) {
    buffer[0] = 0;
    return needed;
  }
  for (int32_t i = 0; i < count; ++i) buffer[i] = units[i];
  buffer[count] = 0;
  return needed;
}

}  // namespace

extern "C" int32_t MACHINEDATA_LICENCE_CALL machinedata_paste_bytes(char* bytes, int32_t size) {
  PasteLine paste_line;
  GatherShownPasteLine(paste_line);
  const std::string_view shown = ShownText(paste_line);
  return CopyWithSize(shown.data(), static_cast<int32_t>(shown.size()), bytes, size);
}

extern "C" int32_t MACHINEDATA_LICENCE_CALL machinedata_paste_text(uint16_t* text, int32_t size) {
  PasteLine paste_line;
  GatherShownPasteLine(paste_line);
  const std::string_view shown = ShownText(paste_line);
  // One UTF-16 unit a byte at most: ANSI code pages are single-byte or double-byte.
  wchar_t wide[machinedata::kPasteLineWidth + 1];
  const int count =
      shown.empty() ? 0
                    : MultiByteToWideChar(CP_ACP, 0, shown.data(), static_cast<int>(shown.size()),
                                          wide, static_cast<int>(machinedata::kPasteLineWidth));
  static_assert(sizeof(wchar_t) == sizeof(uint16_t));
  return CopyWithSize(reinterpret_cast<const uint16_t*>(wide), count, text, size);
}
