// The decoder's result as one JSON object for a web page, written by hand.
#pragma once

#include <string>
#include <string_view>

#include "decode/paste_decoder.h"

namespace machinedata {

// Appends the bytes as a JSON string. Quotes, backslashes, control characters, DEL and every byte
// from 0x80 up are escaped, the bytes above 0x7F as \u0080 to \u00FF: the output is plain ASCII.
void AppendJsonString(std::string& out, std::string_view bytes);

// {"status": ..., "line": ..., "facts": {...}} for a decoded text; "readings" (a list of
// {"line", "facts"}) and "complete" for an ambiguous one; "error" for an invalid one. Facts of a
// line without the machine line's shape are null; numbers are JSON numbers.
std::string DecodeResultJson(const DecodeResult& result);

}  // namespace machinedata
