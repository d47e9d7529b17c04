// `pasteline encode`: a machine line on standard input, its paste line on standard output.
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "line/paste_line.h"

namespace machinedata::cli {

int RunEncode(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    std::fprintf(stderr, "usage: pasteline encode < machine-line\n");
    return kExitUsage;
  }
  std::string input = ReadAll(stdin);
  std::string_view line(input);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  MachineLine machine_line(line);
  PasteLine paste_line;
  EncodePasteLine(machine_line, paste_line);

  std::string output(paste_line.Text());
  output.push_back('\n');
  return WriteAll(stdout, output) ? kExitOk : 1;
}

}  // namespace machinedata::cli
