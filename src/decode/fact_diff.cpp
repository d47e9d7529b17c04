// Comparing the facts of two decoded texts.
#include "decode/fact_diff.h"

#include <algorithm>

#include "decode/machine_line_shape.h"

namespace machinedata {
namespace {

using FactValues = std::vector<std::string>;

std::vector<FactValues> ValuesByFact(const std::vector<std::string>& lines) {
  std::vector<FactValues> values(kSlotCount);
  for (const std::string& line : lines) {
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

}  // namespace

std::vector<FactChange> DiffFacts(const std::vector<std::string>& before_lines,
                                  const std::vector<std::string>& after_lines) {
  const std::vector<FactValues> before = ValuesByFact(before_lines);
  const std::vector<FactValues> after = ValuesByFact(after_lines);
  std::vector<FactChange> changes;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool certain = before[slot].size() == 1 && after[slot].size() == 1;
    if (certain && before[slot] == after[slot]) continue;
    changes.push_back({slot + 1, before[slot], after[slot], certain});
  }
  return changes;
}

}  // namespace machinedata
