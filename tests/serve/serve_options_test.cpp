// `pasteline serve`'s options: its help and usage name every option, and a bad network or budget
// stops it before it starts.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

// The option is in the text as a whole word: "--store" in "--store FILE", not "--store-x".
bool NamesOption(const std::string& text, const std::string& option) {
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const char next = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (next == ' ' || next == ']' || next == '\n') return true;
  }
  return false;
}

// The help and the usage of `pasteline serve` name every option it takes.
TEST(ServeHelp, ListsEveryOption) {
  const ToolRun help = RunPasteline("serve --help");
  EXPECT_EQ(help.status, 0);
  const ToolRun usage = RunCommand(std::string(PASTELINE_PATH) + " serve --no-such-option 2>&1");
  EXPECT_EQ(usage.status, 2);
  for (const char* option : {"--listen",
                             "--store",
                             "--store-connections",
                             "--worker-threads",
                             "--tls-cert",
                             "--tls-key",
                             "--max-receipts-per-minute",
                             "--request-timeout",
                             "--max-connections",
                             "--max-connections-per-address",
                             "--head-timeout",
                             "--min-body-rate",
                             "--shutdown-grace",
                             "--behind-proxy",
                             "--public-origin",
                             "--max-wrong-passwords-per-minute",
                             "--max-wrong-keys-per-minute",
                             "--max-wrong-keys-per-address",
                             "--vendor-networks",
                             "--licence-key",
                             "--licence-product",
                             "--licence-days",
                             "--licence-tolerance"}) {
    EXPECT_TRUE(NamesOption(help.output, option)) << option;
    EXPECT_TRUE(NamesOption(usage.output, option)) << option;
  }
}

// A network that is not one, or a budget or a number of threads out of range, stops `pasteline
// serve` before it starts; a sound network list is taken (the run then stops at the bad address
// that follows it).
TEST(ServeOptions, RefusesABadNetworkOrBudget) {
  const std::string pasteline = PASTELINE_PATH;
  for (const char* bad :
       {"--vendor-networks 10.0.0.0/33", "--vendor-networks 10.0.0.0/8,", "--vendor-networks x",
        "--max-wrong-passwords-per-minute -1", "--max-wrong-passwords-per-minute many",
        "--max-wrong-keys-per-minute -1", "--max-wrong-keys-per-address x", "--worker-threads 0",
        "--worker-threads 257"}) {
    // The bad address after it keeps a run that took the option from starting a server.
    const ToolRun run = RunCommand(pasteline + " serve " + bad + " --listen nowhere 2>&1");
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.output.find(std::string("bad option ") + bad), std::string::npos) << run.output;
  }
  const ToolRun sound = RunCommand(
      pasteline + " serve --vendor-networks 10.0.0.0/8,::1 --max-wrong-passwords-per-minute 0 " +
      "--max-wrong-keys-per-minute 0 --max-wrong-keys-per-address 0 --worker-threads 256 " +
      "--listen nowhere 2>&1");
  EXPECT_EQ(sound.status, 2);
  EXPECT_NE(sound.output.find("bad option --listen nowhere"), std::string::npos) << sound.output;
}

}  // namespace
}  // namespace machinedata::serve
