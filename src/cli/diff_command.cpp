// `pasteline diff A B`: decodes two pasted texts and lists the facts that differ, to tell which
// part of a customer's machine changed.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "decode/fact_diff.h"
#include "decode/machine_line_shape.h"

namespace machinedata::cli {
namespace {

constexpr char kDiffUsage[] = "usage: pasteline diff [--raw] [--codepage N] TEXT-A TEXT-B\n";

std::string Shown(const std::vector<std::string>& values) {
  std::string shown;
  for (const std::string& value : values) {
    if (!shown.empty()) shown += " or ";
    shown += value.empty() ? "(empty)" : value;
  }
  return shown;
}

// Reads the options and the two texts; false after telling the fault and the usage.
bool ReadDiffArguments(const std::vector<std::string>& arguments, PastedTextOptions& options,
                       std::vector<std::string>& texts) {
  for (std::size_t index = 0; index < arguments.size();) {
    std::string error;
    if (TakePastedTextOption(arguments, index, options, error)) {
      if (error.empty() && !options.any_line) continue;
      if (error.empty()) error = "diff compares machine lines only";
      std::fprintf(stderr, "pasteline diff: %s\n%s", error.c_str(), kDiffUsage);
      return false;
    }
    if (arguments[index].size() > 1 && arguments[index].compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "pasteline diff: unknown option '%s'\n%s", arguments[index].c_str(),
                   kDiffUsage);
      return false;
    }
    texts.push_back(arguments[index++]);
  }
  if (texts.size() != 2 || (texts[0] == "-" && texts[1] == "-")) {
    std::fputs(kDiffUsage, stderr);
    return false;
  }
  return true;
}

// Tells on standard error which texts are invalid or ambiguous; false when one is invalid.
bool ReportUndecodedTexts(const DecodeResult (&results)[2], bool& ambiguous) {
  bool invalid = false;
  ambiguous = false;
  for (int i = 0; i < 2; ++i) {
    const char* name = i == 0 ? "A" : "B";
    if (results[i].status == DecodeStatus::kInvalid) {
      std::fprintf(stderr, "pasteline diff: text %s is invalid: %s\n", name,
                   results[i].error.c_str());
      invalid = true;
    } else if (results[i].status == DecodeStatus::kAmbiguous) {
      std::fprintf(stderr, "pasteline diff: text %s is ambiguous (%zu readings)\n", name,
                   results[i].lines.size());
      ambiguous = true;
    }
  }
  return !invalid;
}

// One line for each fact that differs, or "no fact differs".
std::string DiffOutput(const DecodeResult& before, const DecodeResult& after) {
  std::string out;
  for (const FactChange& change : DiffFacts(before.readings, after.readings)) {
    out += std::string(kFactNames[change.slot - 1]) + ": " + Shown(change.before) + " -> " +
           Shown(change.after);
    out += change.certain ? "\n" : " (uncertain)\n";
  }
  if (out.empty()) out = "no fact differs\n";
  return out;
}

}  // namespace

int RunDiff(const std::vector<std::string>& arguments) {
  PastedTextOptions options;
  std::vector<std::string> texts;
  if (!ReadDiffArguments(arguments, options, texts)) return kExitUsage;
  const DecodeResult results[2] = {DecodePastedArgument(texts[0], options),
                                   DecodePastedArgument(texts[1], options)};
  bool ambiguous = false;
  if (!ReportUndecodedTexts(results, ambiguous)) return kExitInvalid;
  if (!WriteAll(stdout, DiffOutput(results[0], results[1]))) return kExitInvalid;
  return ambiguous ? kExitAmbiguous : kExitOk;
}

}  // namespace machinedata::cli
