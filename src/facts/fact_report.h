// The text `pasteline facts` prints: the gathered slots, the machine line and the paste line.
#pragma once

#include <cstdint>
#include <string>

#include "line/machine_record.h"
#include "line/paste_line.h"

namespace machinedata {

// One line each, every text without its trailing blanks and escaped:
//   interface language: <1 or 2> (<Polish or English>)
//   slot <k>: <slot k>                       for k = 1 to 12
//   machine line: <machine line>
//   paste line: <paste line text>
std::string FactReport(int32_t interface_language, const MachineRecord& record,
                       const MachineLine& machine_line, const PasteLine& paste_line);

}  // namespace machinedata
