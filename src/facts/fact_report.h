// The text `pasteline facts` prints: the gathered slots, the machine line and the paste line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line/machine_record.h"
#include "line/paste_line.h"

namespace machinedata {

// The bytes as one printable line: printable ASCII as it is, the backslash as "\\", every other
// byte as "\x" and two lowercase hexadecimal digits.
std::string EscapeForDisplay(std::string_view bytes);

// One line each, every text without its trailing blanks and escaped:
//   interface language: <1 or 2> (<Polish or English>)
//   slot <k>: <slot k>                       for k = 1 to 12
//   machine line: <machine line>
//   paste line: <paste line text>
std::string FactReport(int32_t interface_language, const MachineRecord& record,
                       const MachineLine& machine_line, const PasteLine& paste_line);

}  // namespace machinedata
