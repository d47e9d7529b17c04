// Writing the gathered facts as printable lines.
#include "facts/fact_report.h"

#include "facts/install_language.h"
#include "line/display_text.h"

namespace machinedata {

// Builds the report as one string, taking the slots in order from 1. A language number other than
// Polish is labelled English but still printed as it is.
std::string FactReport(int32_t interface_language, const MachineRecord& record,
                       const MachineLine& machine_line, const PasteLine& paste_line) {
  std::string report = "interface language: " + std::to_string(interface_language) +
                       (interface_language == kLanguagePolish ? " (Polish)\n" : " (English)\n");
  for (int number = 1; number <= kSlotCount; ++number) {
    // Trimmed before it is escaped, so the blanks that pad the slot are gone before
    // EscapeForDisplay sees the text.
    report += "slot " + std::to_string(number) + ": " +
              EscapeForDisplay(TrimTrailingBlanks(record.Slot(number).Chars())) + "\n";
  }
  report += "machine line: " + EscapeForDisplay(TrimTrailingBlanks(machine_line.Chars())) + "\n";
  report += "paste line: " + EscapeForDisplay(paste_line.Text()) + "\n";
  return report;
}

}  // namespace machinedata
