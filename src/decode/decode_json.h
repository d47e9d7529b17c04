// The decoder's result as one JSON object for a web page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decode/json_writer.h"
#include "decode/paste_decoder.h"

namespace machinedata {

// The members "line": ..., "facts": ... of the object being written: the line as a JSON string and
// its twelve facts by name, or null facts when the line does not have the machine line's shape.
void WriteLineAndFactsJson(JsonWriter& json, const Reading& reading);

// The member "readings": [{"line": ..., "facts": ...}, ...], one item for each line.
void WriteReadingsJson(JsonWriter& json, const std::vector<Reading>& readings);

// {"status": ..., "line": ..., "facts": {...}} for a decoded text; "readings" (a list of
// {"line", "facts"}) and "complete" for an ambiguous one; "error" and "reason" (the kind of fault,
// e.g. "cut_short") for an invalid one. Facts of a line without the machine line's shape are null;
// numbers are JSON numbers.
std::string DecodeResultJson(const DecodeResult& result);

}  // namespace machinedata
