// What `pasteline licence`'s portable part (licence_command.cpp) and its platform's commands
// (licence_command_win32.cpp, licence_command_native.cpp) share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "licence/licence_check.h"
#include "licence/public_key.h"

namespace machinedata::cli::licence {

// The platform's usage text and commands; the list ends with a command of no name.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& arguments);
};
extern const char kUsage[];
extern const Command kCommands[];

// Prints the error, if any, and the usage; returns kExitUsage.
int Usage(const std::string& error);

// The options of one command: "--name value" pairs and flags, and the arguments that are neither.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  std::vector<std::string> positional;

  const std::string* Value(const std::string& name) const;
  bool Flag(const std::string& name) const;
};

// Splits the arguments from `first` on; false with error set for an unknown option, a repeated
// one or a missing value.
bool ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                  const std::vector<std::string>& value_names,
                  const std::vector<std::string>& flag_names, Options& options, std::string& error);

// The argument, or standard input for "-".
std::string TextArgument(const std::string& argument);

// What every check takes: the public key, one licence, --product, --today and --json, and the
// named values the platform adds; the key loaded and today's date set. False with the usage error.
bool TakeCheckOptions(const std::vector<std::string>& arguments,
                      std::initializer_list<const char*> more_values, Options& options,
                      PublicKey& key, int32_t& today, std::string& error);

// What a licence says, one "name: value" a line.
std::string RecordText(const LicenceRecord& record);

// Prints the check as text or JSON; exit 0 when the licence holds.
int ReportCheck(const LicenceCheck& check, bool json);

}  // namespace machinedata::cli::licence
