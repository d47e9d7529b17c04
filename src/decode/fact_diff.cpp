// Comparing the facts of two decoded texts.
#include "decode/fact_diff.h"

#include <algorithm>

#include "decode/machine_line_shape.h"

namespace machinedata {
namespace {

using FactValues = std::vector<std::string>;

// Collects the distinct values of each fact in the order first seen. A reading without facts adds
// nothing, so a list can stay empty.
std::vector<FactValues> ValuesByFact(const std::vector<Reading>& readings) {
  std::vector<FactValues> values(kSlotCount);
  for (const Reading& reading : readings) {
    if (!reading.facts) continue;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const std::string& value = (*reading.facts)[slot];
      FactValues& known = values[slot];
      if (std::find(known.begin(), known.end(), value) == known.end()) known.push_back(value);
    }
  }
  return values;
}

}  // namespace

std::vector<FactChange> DiffFacts(const std::vector<Reading>& before_readings,
                                  const std::vector<Reading>& after_readings) {
  const std::vector<FactValues> before = ValuesByFact(before_readings);
  const std::vector<FactValues> after = ValuesByFact(after_readings);
  std::vector<FactChange> changes;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool certain = before[slot].size() == 1 && after[slot].size() == 1;
    // Only a fact with one known value on both sides can count as unchanged. One "4" before and
    // "4" or "5" after is reported with certain false, and so is a fact with no value on either
    // side.
    if (certain && before[slot] == after[slot]) continue;
    // Reported slots count from 1.
    changes.push_back({slot + 1, before[slot], after[slot], certain});
  }
  return changes;
}

}  // namespace machinedata
