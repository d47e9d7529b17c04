// `pasteline licence`: the vendor's keys and licences (keygen, issue, check, show) on Linux, and
// the check on the machine it runs on in the Windows build.
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli/commands.h"
#include "decode/decode_json.h"
#include "licence/licence_check.h"
#include "licence/public_key.h"

#ifdef _WIN32
#include "licence/licence_on_this_machine.h"
#else
#include <openssl/rand.h>

#include "licence/licence_options.h"
#include "licence/vendor_key.h"
#endif

namespace machinedata::cli {
namespace {

#ifdef _WIN32
constexpr char kLicenceUsage[] =
    "usage: pasteline licence check --public-key NAME.pub [--product P] [--json]\n"
    "                               [--today YYYY-MM-DD] LICENCE\n";
#else
constexpr char kLicenceUsage[] =
    "usage: pasteline licence keygen --out NAME\n"
    "       pasteline licence issue --key NAME.pem --product P [--expires YYYY-MM-DD]\n"
    "                         [--features N,N,...] [--tolerance N] [--serial N]\n"
    "                         (--line LINE | TEXT | -)\n"
    "       pasteline licence check --public-key NAME.pub [--product P] [--json]\n"
    "                         [--today YYYY-MM-DD] (--line LINE | --text TEXT) LICENCE\n"
    "       pasteline licence show LICENCE\n"
    "LICENCE or TEXT \"-\" reads standard input; features are numbers from 0 to 31\n";
#endif

int Usage(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "pasteline licence: %s\n", error.c_str());
  std::fputs(kLicenceUsage, stderr);
  return kExitUsage;
}

// The options of one command: "--name value" pairs and flags, and the arguments that are neither.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  std::vector<std::string> positional;

  const std::string* Value(const std::string& name) const {
    for (const auto& value : values) {
      if (value.first == name) return &value.second;
    }
    return nullptr;
  }
  bool Flag(const std::string& name) const {
    for (const std::string& flag : flags) {
      if (flag == name) return true;
    }
    return false;
  }
};

// Splits the arguments; false with error set for an unknown option, a repeated one or a missing
// value.
bool ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                  const std::vector<std::string>& value_names,
                  const std::vector<std::string>& flag_names, Options& options,
                  std::string& error) {
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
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
      if (options.Value(name) != nullptr) {
        error = argument + " given twice";
        return false;
      }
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

bool ReadFile(const std::string& path, std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && contents.size() < 65536) {
    contents.append(chunk, got);
  }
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
  if (!ReadPublicKeyPem(pem, key)) {
    error = path + " is not a P-256 public key (PEM)";
    return false;
  }
  return true;
}

int32_t TodayUtc() { return static_cast<int32_t>(std::time(nullptr) / 86400) - 10957; }

bool TakeToday(const Options& options, int32_t& today, std::string& error) {
  today = TodayUtc();
  const std::string* given = options.Value("--today");
  if (given != nullptr && !ParseDate(*given, today)) {
    error = "--today needs a date YYYY-MM-DD";
    return false;
  }
  return true;
}

// What every check takes: the public key, one licence, --product, --today and --json, and the
// named values the platform adds; the key loaded and today's date set. False with the usage error.
bool TakeCheckOptions(const std::vector<std::string>& arguments,
                      std::initializer_list<const char*> more_values, Options& options,
                      PublicKey& key, int32_t& today, std::string& error) {
  std::vector<std::string> values = {"--public-key", "--product", "--today"};
  values.insert(values.end(), more_values.begin(), more_values.end());
  if (!ParseOptions(arguments, 1, values, {"--json"}, options, error)) return false;
  const std::string* key_path = options.Value("--public-key");
  if (key_path == nullptr || options.positional.size() != 1) {
    error = "--public-key and one licence are needed";
    return false;
  }
  return TakeToday(options, today, error) && LoadPublicKey(*key_path, key, error);
}

std::string FeatureList(uint32_t features, const char* separator) {
  std::string list;
  for (int feature = 0; feature < kFeatureCount; ++feature) {
    if ((features >> feature & 1) == 0) continue;
    if (!list.empty()) list += separator;
    list += std::to_string(feature);
  }
  return list;
}

std::string GroupList(unsigned groups) {
  std::string list;
  for (int group = 0; group < kGroupCount; ++group) {
    if ((groups >> group & 1) == 0) continue;
    if (!list.empty()) list += ", ";
    list += GroupName(group);
  }
  return list.empty() ? "none" : list;
}

// What a licence says, one "name: value" a line.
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
  out += "key id: " + std::to_string(record.key_id) + "\n";
  return out;
}

std::string CheckText(const LicenceCheck& check) {
  std::string out = check.verdict == LicenceVerdict::kHolds
                        ? "holds: yes\n"
                        : "holds: no, " + std::string(LicenceVerdictMessage(check.verdict));
  if (check.verdict == LicenceVerdict::kBadText) {
    out += std::string(": ") + LicenceTextErrorMessage(check.text_error);
  }
  if (check.verdict != LicenceVerdict::kHolds) out += "\n";
  if (!check.read) return out;
  out += RecordText(check.record);
  if (check.record.expires != 0) out += "days left: " + std::to_string(check.days_left) + "\n";
  out += "differing groups: " + GroupList(check.differing_groups) + "\n";
  return out;
}

std::string CheckJson(const LicenceCheck& check) {
  std::string out = "{\"holds\": ";
  out += check.verdict == LicenceVerdict::kHolds ? "true" : "false";
  out += ", \"reason\": \"" + std::string(LicenceVerdictKey(check.verdict)) + "\"";
  if (check.verdict == LicenceVerdict::kBadText) {
    out += ", \"text_error\": \"" + std::string(LicenceTextErrorKey(check.text_error)) + "\"";
  }
  out += ", \"message\": ";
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
      out += ", \"expires\": null, \"days_left\": null";
    } else {
      out += ", \"expires\": \"" + std::string(FormatDate(record.expires).chars) + "\"";
      out += ", \"days_left\": " + std::to_string(check.days_left);
    }
    out += ", \"features\": [" + FeatureList(record.features, ", ") + "]";
    out += ", \"tolerance\": " + std::to_string(record.tolerance);
    out += ", \"differing_groups\": [";
    bool first = true;
    for (int group = 0; group < kGroupCount; ++group) {
      if ((check.differing_groups >> group & 1) == 0) continue;
      out += first ? "\"" : ", \"";
      out += std::string(GroupKey(group)) + "\"";
      first = false;
    }
    out += "]";
  }
  return out + "}\n";
}

int ReportCheck(const LicenceCheck& check, bool json) {
  if (!WriteAll(stdout, json ? CheckJson(check) : CheckText(check))) return kExitInvalid;
  return check.verdict == LicenceVerdict::kHolds ? kExitOk : kExitInvalid;
}

#ifndef _WIN32

// The machine line of --line, or of a pasted text decoded as the website does; an ambiguous or
// unreadable text is an error, with its readings listed.
bool TakeMachineLine(const std::string* line, const std::string* pasted, std::string& machine_line,
                     std::string& error) {
  if ((line == nullptr) == (pasted == nullptr)) {
    error = "give the machine's facts once: --line LINE or a pasted text";
    return false;
  }
  if (line != nullptr) {
    machine_line = TextArgument(*line);
    while (!machine_line.empty() && (machine_line.back() == '\n' || machine_line.back() == '\r')) {
      machine_line.pop_back();
    }
    return true;
  }
  const DecodeResult result = DecodePastedArgument(*pasted, PastedTextOptions{});
  if (result.status == DecodeStatus::kDecoded) {
    machine_line = result.lines.front();
    return true;
  }
  if (result.status == DecodeStatus::kInvalid) {
    error = "the machine's text cannot be read: " + result.error;
    return false;
  }
  error = "the machine's text is ambiguous; issue for one of its readings with --line:";
  for (const std::string& reading : result.lines) error += "\n  " + reading;
  return false;
}

int RunKeygen(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, 1, {"--out"}, {}, options, error)) return Usage(error);
  const std::string* name = options.Value("--out");
  if (name == nullptr || name->empty() || !options.positional.empty()) return Usage("");
  SigningKey key;
  const KeyFileError result = GenerateKeyFiles(*name, key);
  if (result != KeyFileError::kNone) {
    std::fprintf(stderr, "pasteline licence keygen: %s.pem: %s\n", name->c_str(),
                 KeyFileErrorMessage(result));
    return kExitUsage;
  }
  std::fprintf(stderr, "wrote %s.pem (the private key: keep it secret) and %s.pub; key id %u\n",
               name->c_str(), name->c_str(), static_cast<unsigned>(KeyId(key.public_key)));
  return WriteAll(stdout, PublicKeyAsC(key.public_key)) ? kExitOk : kExitInvalid;
}

int RunIssue(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(
          arguments, 1,
          {"--key", "--product", "--expires", "--features", "--tolerance", "--serial", "--line"},
          {}, options, error)) {
    return Usage(error);
  }
  const std::string* key_path = options.Value("--key");
  const std::string* product = options.Value("--product");
  if (key_path == nullptr || product == nullptr) return Usage("--key and --product are needed");
  if (options.positional.size() > 1) return Usage("one machine text at most");

  LicenceRecord record;
  if (!SetProduct(record, *product)) {
    return Usage("the product name must be 1 to 32 printable ASCII characters");
  }
  int32_t days = 0;
  if (const std::string* expires = options.Value("--expires")) {
    if (!ParseDate(*expires, days) || days == 0) return Usage("--expires needs a date YYYY-MM-DD");
    record.expires = static_cast<uint16_t>(days);
  }
  unsigned long number = 0;
  if (const std::string* features = options.Value("--features")) {
    if (!ParseFeatureList(*features, record.features)) {
      return Usage("--features needs numbers from 0 to 31, separated by commas");
    }
  }
  if (const std::string* tolerance = options.Value("--tolerance")) {
    if (!ParseWholeNumber(*tolerance, kMaxTolerance, number)) {
      return Usage("--tolerance needs a number of groups from 0 to 4");
    }
    record.tolerance = static_cast<uint8_t>(number);
  }
  if (const std::string* serial = options.Value("--serial")) {
    if (!ParseWholeNumber(*serial, 0xFFFFFFFFul, number)) {
      return Usage("--serial needs a number from 0 to 4294967295");
    }
    record.serial = static_cast<uint32_t>(number);
  } else if (RAND_bytes(reinterpret_cast<unsigned char*>(&record.serial), sizeof record.serial) !=
             1) {
    std::fputs("pasteline licence issue: no random serial number to be had\n", stderr);
    return kExitUsage;
  }
  record.issued = static_cast<uint16_t>(TodayUtc());

  std::string machine_line;
  if (!TakeMachineLine(options.Value("--line"),
                       options.positional.empty() ? nullptr : &options.positional.front(),
                       machine_line, error)) {
    std::fprintf(stderr, "pasteline licence issue: %s\n", error.c_str());
    return kExitUsage;
  }
  HashMachineGroups(record.serial, machine_line, record.group_hashes);

  SigningKey key;
  bool others_can_read = false;
  const KeyFileError loaded = LoadSigningKey(*key_path, key, others_can_read);
  if (loaded != KeyFileError::kNone) {
    std::fprintf(stderr, "pasteline licence issue: %s: %s\n", key_path->c_str(),
                 KeyFileErrorMessage(loaded));
    return kExitUsage;
  }
  if (others_can_read) {
    std::fprintf(stderr,
                 "pasteline licence issue: warning: others can read the private key %s; "
                 "chmod 600 it\n",
                 key_path->c_str());
  }
  const std::string text = IssueLicenceText(record, key);
  if (text.empty()) {
    std::fputs("pasteline licence issue: signing failed\n", stderr);
    return kExitInvalid;
  }
  std::fprintf(stderr, "licence %u for %s, bound to: %s\n", static_cast<unsigned>(record.serial),
               product->c_str(), machine_line.c_str());
  return WriteAll(stdout, text + "\n") ? kExitOk : kExitInvalid;
}

int RunCheck(const std::vector<std::string>& arguments) {
  Options options;
  PublicKey key;
  int32_t today = 0;
  std::string error;
  if (!TakeCheckOptions(arguments, {"--line", "--text"}, options, key, today, error)) {
    return Usage(error);
  }
  std::string machine_line;
  if (!TakeMachineLine(options.Value("--line"), options.Value("--text"), machine_line, error)) {
    return Usage(error);
  }
  const std::string* product = options.Value("--product");
  return ReportCheck(
      CheckLicence(TextArgument(options.positional.front()), key,
                   product == nullptr ? std::string() : *product, today, machine_line),
      options.Flag("--json"));
}

int RunShow(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return Usage("show takes one licence");
  LicenceBytes licence;
  const LicenceTextError error = ReadLicenceText(TextArgument(arguments[1]), licence);
  if (error != LicenceTextError::kNone) {
    std::fprintf(stderr, "pasteline licence show: not a licence: %s\n",
                 LicenceTextErrorMessage(error));
    return kExitInvalid;
  }
  return WriteAll(stdout, RecordText(licence.record) + "signature: not checked\n") ? kExitOk
                                                                                   : kExitInvalid;
}

#else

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

#endif

}  // namespace

int RunLicence(const std::vector<std::string>& arguments) {
  const std::string command = arguments.empty() ? std::string() : arguments.front();
  if (command == "check") return RunCheck(arguments);
#ifndef _WIN32
  if (command == "keygen") return RunKeygen(arguments);
  if (command == "issue") return RunIssue(arguments);
  if (command == "show") return RunShow(arguments);
#endif
  return Usage(command.empty() ? "" : "unknown licence command '" + command + "'");
}

}  // namespace machinedata::cli
