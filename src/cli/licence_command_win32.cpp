// `pasteline licence` in Windows builds: the check on the machine it runs on.
#include <string>

#include "cli/licence_command.h"
#include "licence/licence_on_this_machine.h"

namespace machinedata::cli::licence {
namespace {

// Passes no extra value names, so --line and --text are unknown options here and end in the usage
// text. The machine's facts come from CheckLicenceOnThisMachine instead, and a product that was
// not given is passed as an empty string.
int RunCheck(const std::vector<std::string>& arguments) {
  Options options;
  PublicKey key;
  int32_t today = 0;
  std::string error;
  if (!TakeCheckOptions(arguments, {}, options, key, today, error)) return Usage(error);
  const std::string* product = options.Value("--product");
  return ReportCheck(
      CheckLicenceOnThisMachine(TextArgument(options.positional.front()), key,
                                product == nullptr ? std::string() : *product, today),
      options.Flag("--json"));
}

}  // namespace

const char kUsage[] =
    "usage: pasteline licence check --public-key NAME.pub [--product P] [--json]\n"
    "                               [--today YYYY-MM-DD] LICENCE\n";

// The null entry ends the list, whose size the shared header does not give.
const Command kCommands[] = {{"check", RunCheck}, {nullptr, nullptr}};

}  // namespace machinedata::cli::licence
