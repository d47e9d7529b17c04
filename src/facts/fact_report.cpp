// Writing the gathered facts as printable lines.
#include "facts/fact_report.h"

#include "facts/install_language.h"

namespace machinedata {

std::string EscapeForDisplay(std::string_view bytes) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kHexDigits[byte >> 4]);
      text.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return text;
}

std::string FactReport(int32_t interface_language, const MachineRecord& record,
                       const MachineLine& machine_line, const PasteLine& paste_line) {
  std::string report = "interface language: " + std::to_string(interface_language) +
                       (interface_language == kLanguagePolish ? " (Polish)\n" : " (English)\n");
  for (int number = 1; number <= kSlotCount; ++number) {
    report += "slot " + std::to_string(number) + ": " +
              EscapeForDisplay(TrimTrailingBlanks(record.Slot(number).Chars())) + "\n";
  }
  report += "machine line: " + EscapeForDisplay(TrimTrailingBlanks(machine_line.Chars())) + "\n";
  report += "paste line: " + EscapeForDisplay(paste_line.Text()) + "\n";
  return report;
}

}  // namespace machinedata
