// `pasteline facts`: this machine's slots, machine line and paste line, as the dialog gathers them.
#include <string>

#include "cli/commands.h"

#ifdef _WIN32
#include "driver/compose_paste_line.h"
#include "facts/fact_report.h"
#include "facts/install_language.h"
#endif

namespace machinedata::cli {

// Gathers this machine's facts on Windows and prints either a report or, with --raw, the bare
// paste line; elsewhere it only says that Windows is needed and returns the usage status.
int RunFacts(const std::vector<std::string>& arguments) {
  bool raw = arguments.size() == 1 && arguments[0] == "--raw";
  // Anything but no argument or a single --raw is refused, so --raw given twice fails too.
  if (!arguments.empty() && !raw) {
    std::fprintf(stderr, "usage: pasteline facts [--raw]\n");
    return kExitUsage;
  }
#ifdef _WIN32
  int32_t interface_language = 0;
  DetectInstallLanguage(interface_language);
  MachineRecord record;
  MachineLine machine_line;
  PasteLine paste_line;
  GatherPasteLine(record, machine_line, paste_line);
  // The bare text is the default output and is replaced by the full report unless --raw was given.
  std::string output(paste_line.Text());
  if (!raw) output = FactReport(interface_language, record, machine_line, paste_line);
  return WriteAll(stdout, output) ? kExitOk : 1;
#else
  std::fprintf(stderr, "pasteline facts: needs Windows; run the Windows build (pasteline.exe)\n");
  return kExitUsage;
#endif
}

}  // namespace machinedata::cli
