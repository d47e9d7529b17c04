// Which facts differ between two decoded texts: what changed on a customer's machine.
#pragma once

#include <string>
#include <vector>

#include "decode/machine_line_shape.h"

namespace machinedata {

struct FactChange {
  int slot = 0;  // 1 to 12
  // The values the fact takes in each text: one for a decoded text, possibly several for an
  // ambiguous one.
  std::vector<std::string> before;
  std::vector<std::string> after;
  // False when either text gives the fact more than one value.
  bool certain = true;
};

// The facts whose values differ between the readings of two texts (readings without the machine
// line's shape are passed over), slot 1 first. A fact whose values are uncertain on either side is
// listed.
std::vector<FactChange> DiffFacts(const std::vector<Reading>& before_readings,
                                  const std::vector<Reading>& after_readings);

}  // namespace machinedata
