// `pasteline licence`: what its commands share on every platform (options, the public key, the
// check's report) and the choice among the platform's commands.
#include "cli/licence_command.h"

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "decode/decode_json.h"
#include "licence/feature_list.h"
#include "licence/today.h"

namespace machinedata::cli {
namespace licence {

int Usage(const std::string& error) {
  // An empty error prints the usage alone, as when no command was given.
  if (!error.empty()) std::fprintf(stderr, "pasteline licence: %s\n", error.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// Null means the option was not given, which differs from an empty value. The pointer leads into
// values, so adding another option may invalidate it.
const std::string* Options::Value(const std::string& name) const {
  for (const auto& value : values) {
    if (value.first == name) return &value.second;
  }
  return nullptr;
}

bool Options::Flag(const std::string& name) const {
  for (const std::string& flag : flags) {
    if (flag == name) return true;
  }
  return false;
}

bool ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                  const std::vector<std::string>& value_names,
                  const std::vector<std::string>& flag_names, Options& options,
                  std::string& error) {
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" counts as positional, which lets TextArgument read standard input for it. So does
    // anything else without two leading dashes, while a bare "--" is an unknown option.
    if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
      options.positional.push_back(argument);
      continue;
    }
    bool known = false;
    for (const std::string& name : value_names) {
      if (argument != name) continue;
      if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return false;
      }
      // A repeated value is refused rather than one silently winning. A repeated flag is accepted,
      // since it changes nothing for Flag.
      if (options.Value(name) != nullptr) {
        error = argument + " given twice";
        return false;
      }
      // The next argument is taken whatever it looks like: "--product --json" sets the product to
      // "--json". The reference named argument still refers to the option's name after i moves, so
      // the comparisons that follow do not see the value.
      options.values.emplace_back(name, arguments[++i]);
      known = true;
    }
    for (const std::string& name : flag_names) {
      if (argument == name) {
        options.flags.push_back(name);
        known = true;
      }
    }
    if (!known) {
      error = "unknown option '" + argument + "'";
      return false;
    }
  }
  return true;
}

std::string TextArgument(const std::string& argument) {
  return argument == "-" ? ReadAll(stdin) : argument;
}

namespace {

bool ReadFile(const std::string& path, std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t got;
  // Reading stops once 65536 bytes are held, which is 16 full chunks; a chunk read after that is
  // dropped. A longer file is cut without an error, and the caller judges what was kept.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && contents.size() < 65536) {
    contents.append(chunk, got);
  }
  // The error state has to be read before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

bool LoadPublicKey(const std::string& path, PublicKey& key, std::string& error) {
  std::string pem;
  if (!ReadFile(path, pem)) {
    error = "cannot read the public key file " + path;
    return false;
  }
  // A file that cannot be read and one that holds no usable key get different messages, so the
  // user knows whether to correct the path or the contents.
  if (!ReadPublicKeyPem(pem, key)) {
    error = path + " is not a P-256 public key (PEM)";
    return false;
  }
  return true;
}

bool TakeToday(const Options& options, int32_t& today, std::string& error) {
  // The system's date stands unless --today replaces it. After a malformed date the function
  // returns false, and today must not be used.
  today = TodayInDays();
  const std::string* given = options.Value("--today");
  if (given != nullptr && !ParseDate(*given, today)) {
    error = "--today needs a date YYYY-MM-DD";
    return false;
  }
  return true;
}

}  // namespace

bool TakeCheckOptions(const std::vector<std::string>& arguments,
                      std::initializer_list<const char*> more_values, Options& options,
                      PublicKey& key, int32_t& today, std::string& error) {
  std::vector<std::string> values = {"--public-key", "--product", "--today"};
  values.insert(values.end(), more_values.begin(), more_values.end());
  // Parsing starts at 1 because arguments[0] is the command's own name, which RunLicence passes
  // along.
  if (!ParseOptions(arguments, 1, values, {"--json"}, options, error)) return false;
  const std::string* key_path = options.Value("--public-key");
  if (key_path == nullptr || options.positional.size() != 1) {
    error = "--public-key and one licence are needed";
    return false;
  }
  // The date is checked before the key file is opened, so with both wrong the error tells of the
  // date.
  return TakeToday(options, today, error) && LoadPublicKey(*key_path, key, error);
}

namespace {

std::string GroupList(unsigned groups) {
  std::string list;
  for (int group = 0; group < kGroupCount; ++group) {
    // Bit n stands for group n, and the shift binds tighter than the &. A value of 5 lists groups
    // 0 and 2; a value of 0 gives "none".
    if ((groups >> group & 1) == 0) continue;
    if (!list.empty()) list += ", ";
    list += GroupName(group);
  }
  return list.empty() ? "none" : list;
}

// The groups' keys as JSON strings separated by commas.
std::string JsonGroupKeys(unsigned groups) {
  // The separator closes one JSON string and opens the next, and the outer quotes are added below.
  // No groups must stay empty, so that the caller's brackets give [] and not an array with one
  // empty string.
  const std::string keys = GroupKeyList(groups, "\", \"");
  return keys.empty() ? keys : "\"" + keys + "\"";
}

}  // namespace

std::string RecordText(const LicenceRecord& record) {
  std::string out;
  out += "product: " + std::string(record.Product()) + "\n";
  out += "serial: " + std::to_string(record.serial) + "\n";
  out += "issued: " + std::string(FormatDate(record.issued).chars) + "\n";
  out += "expires: " +
         (record.expires == 0 ? std::string("never") : FormatDate(record.expires).chars) + "\n";
  const std::string features = FeatureList(record.features, ",");
  out += "features: " + (features.empty() ? std::string("none") : features) + "\n";
  out += "tolerance: " + std::to_string(record.tolerance) + "\n";
  // A version 1 record gets no line for required groups, whereas CheckJson writes that member for
  // every version.
  if (record.version != kLicenceFormatVersion1) {
    out += "required groups: " + GroupList(record.required_groups) + "\n";
  }
  out += "format: " + std::to_string(record.version) + "\n";
  out += "key id: " + std::to_string(record.key_id) + "\n";
  return out;
}

namespace {

std::string CheckText(const LicenceCheck& check) {
  // The line for a licence that does not hold is left open, so that the detail of a bad text can
  // follow on it; the line break comes after.
  std::string out = check.verdict == LicenceVerdict::kHolds
                        ? "holds: yes\n"
                        : "holds: no, " + std::string(LicenceVerdictMessage(check.verdict));
  if (check.verdict == LicenceVerdict::kBadText) {
    out += std::string(": ") + LicenceTextErrorMessage(check.text_error);
  }
  if (check.verdict != LicenceVerdict::kHolds) out += "\n";
  // Without a record that was read, there is nothing to print beyond the verdict.
  if (!check.read) return out;
  out += RecordText(check.record);
  if (check.record.expires != 0) out += "days left: " + std::to_string(check.days_left) + "\n";
  out += "differing groups: " + GroupList(check.differing_groups) + "\n";
  return out;
}

std::string CheckJson(const LicenceCheck& check) {
  std::string out = "{\"holds\": ";
  out += check.verdict == LicenceVerdict::kHolds ? "true" : "false";
  // Keys go in as they stand, so they must hold nothing that JSON would escape. Messages and the
  // product name go through AppendJsonString.
  out += ", \"reason\": \"" + std::string(LicenceVerdictKey(check.verdict)) + "\"";
  if (check.verdict == LicenceVerdict::kBadText) {
    out += ", \"text_error\": \"" + std::string(LicenceTextErrorKey(check.text_error)) + "\"";
  }
  out += ", \"message\": ";
  // For a bad text the message is the specific text error alone, while CheckText prints the
  // verdict's message and the text error.
  AppendJsonString(out, check.verdict == LicenceVerdict::kBadText
                            ? LicenceTextErrorMessage(check.text_error)
                            : LicenceVerdictMessage(check.verdict));
  if (check.read) {
    const LicenceRecord& record = check.record;
    out += ", \"product\": ";
    AppendJsonString(out, record.Product());
    out += ", \"serial\": " + std::to_string(record.serial);
    out += ", \"issued\": \"" + std::string(FormatDate(record.issued).chars) + "\"";
    if (record.expires == 0) {
      // A licence without an expiry still has both members, as null, so a reader finds the same
      // members in every record.
      out += ", \"expires\": null, \"days_left\": null";
    } else {
      out += ", \"expires\": \"" + std::string(FormatDate(record.expires).chars) + "\"";
      out += ", \"days_left\": " + std::to_string(check.days_left);
    }
    out += ", \"features\": [" + FeatureList(record.features, ", ") + "]";
    out += ", \"tolerance\": " + std::to_string(record.tolerance);
    out += ", \"format\": " + std::to_string(record.version);
    out += ", \"required_groups\": [" + JsonGroupKeys(record.required_groups) + "]";
    out += ", \"differing_groups\": [" + JsonGroupKeys(check.differing_groups) + "]";
  }
  return out + "}\n";
}

}  // namespace

int ReportCheck(const LicenceCheck& check, bool json) {
  // A failed write returns 1 even for a licence that holds, so a script never sees status 0 with
  // the report lost.
  if (!WriteAll(stdout, json ? CheckJson(check) : CheckText(check))) return kExitInvalid;
  return check.verdict == LicenceVerdict::kHolds ? kExitOk : kExitInvalid;
}

}  // namespace licence

int RunLicence(const std::vector<std::string>& arguments) {
  const std::string command = arguments.empty() ? std::string() : arguments.front();
  // The table's end is the entry with a null name, tested before the comparison, which could not
  // take a null. The command receives all the arguments, its own name included.
  for (const licence::Command* known = licence::kCommands; known->name != nullptr; ++known) {
    if (command == known->name) return known->run(arguments);
  }
  // No command at all prints just the usage; an unknown one is named first. Both return
  // kExitUsage.
  return licence::Usage(command.empty() ? "" : "unknown licence command '" + command + "'");
}

}  // namespace machinedata::cli
