// Bytes shown as one printable line, in `pasteline facts`, the website's pages and its export.
#pragma once

#include <string>
#include <string_view>

namespace machinedata {

// The bytes as one printable line: printable ASCII as it is, the backslash as "\\", every other
// byte as "\x" and two lowercase hexadecimal digits.
std::string EscapeForDisplay(std::string_view bytes);

}  // namespace machinedata
