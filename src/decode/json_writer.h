// The one writer of JSON strings, for the decoder's answers and the website's; its reader is
// json_reader.h.
#pragma once

#include <string>
#include <string_view>

namespace machinedata {

enum class JsonBytes {
  // Every byte from 0x80 up as \u0080 to \u00FF: the output is plain ASCII and says exactly which
  // bytes there were (machine lines, the program's own bytes).
  kEachByte,
  // UTF-8 characters as they are; a byte that begins no valid character as \ufffd (texts).
  kUtf8,
};

// Appends the text as a JSON string: quotes and backslashes escaped, \n, \r and \t as such, other
// control characters and DEL as \u00XX, and bytes from 0x80 up as the mode says.
void AppendJsonString(std::string& out, std::string_view text,
                      JsonBytes bytes = JsonBytes::kEachByte);

}  // namespace machinedata
