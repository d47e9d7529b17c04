// `pasteline diff A B`: decodes two pasted texts and lists the facts that differ, to tell which
// part of a customer's machine changed.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "decode/machine_line_shape.h"

namespace machinedata::cli {
namespace {

constexpr char kDiffUsage[] = "usage: pasteline diff [--raw] [--codepage N] TEXT-A TEXT-B\n";

// The values one fact takes across the readings of a text: one for a decoded text, possibly
// several for an ambiguous one.
using FactValues = std::vector<std::string>;

std::vector<FactValues> ValuesByFact(const DecodeResult& result) {
  std::vector<FactValues> values(kSlotCount);
  for (const std::string& line : result.lines) {
    MachineFacts facts;
    std::string why;
    if (!SplitMachineLine(line, facts, why)) continue;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      std::string value(facts[slot]);
      FactValues& known = values[slot];
      if (std::find(known.begin(), known.end(), value) == known.end()) known.push_back(value);
    }
  }
  return values;
}

std::string Shown(const FactValues& values) {
  std::string shown;
  for (const std::string& value : values) {
    if (!shown.empty()) shown += " or ";
    shown += value.empty() ? "(empty)" : value;
  }
  return shown;
}

}  // namespace

int RunDiff(const std::vector<std::string>& arguments) {
  PastedTextOptions options;
  std::vector<std::string> texts;
  for (std::size_t index = 0; index < arguments.size();) {
    std::string error;
    if (TakePastedTextOption(arguments, index, options, error)) {
      if (error.empty() && !options.any_line) continue;
      if (error.empty()) error = "diff compares machine lines only";
      std::fprintf(stderr, "pasteline diff: %s\n%s", error.c_str(), kDiffUsage);
      return kExitUsage;
    }
    if (arguments[index].size() > 1 && arguments[index].compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "pasteline diff: unknown option '%s'\n%s", arguments[index].c_str(),
                   kDiffUsage);
      return kExitUsage;
    }
    texts.push_back(arguments[index++]);
  }
  if (texts.size() != 2 || (texts[0] == "-" && texts[1] == "-")) {
    std::fputs(kDiffUsage, stderr);
    return kExitUsage;
  }

  const DecodeResult results[2] = {DecodePastedArgument(texts[0], options),
                                   DecodePastedArgument(texts[1], options)};
  bool invalid = false;
  bool ambiguous = false;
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
  if (invalid) return kExitInvalid;

  const std::vector<FactValues> a = ValuesByFact(results[0]);
  const std::vector<FactValues> b = ValuesByFact(results[1]);
  std::string out;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool certain = a[slot].size() == 1 && b[slot].size() == 1;
    if (certain && a[slot] == b[slot]) continue;
    out += std::string(kFactNames[slot]) + ": " + Shown(a[slot]) + " -> " + Shown(b[slot]);
    out += certain ? "\n" : " (uncertain)\n";
  }
  if (out.empty()) out = "no fact differs\n";
  if (!WriteAll(stdout, out)) return kExitInvalid;
  return ambiguous ? kExitAmbiguous : kExitOk;
}

}  // namespace machinedata::cli
