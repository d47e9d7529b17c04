// Writing decode results as JSON.
#include "decode/decode_json.h"

#include "decode/json_writer.h"
#include "decode/machine_line_shape.h"
#include "kit/enum_words.h"

namespace machinedata {
namespace {

// Each error's key, in the order of DecodeError; kNone is no error to name.
constexpr const char* kErrorNames[] = {"unknown",           "empty",        "no_paste_line",
                                       "too_long",          "empty_frame",  "not_program_text",
                                       "cut_short",         "changed",      "not_machine_line",
                                       "too_many_readings", "decoder_fault"};
static_assert(CoversUpTo(kErrorNames, DecodeError::kDecoderFault));

const char* ErrorName(DecodeError kind) { return WordOf(kErrorNames, kind, "unknown"); }

}  // namespace

void AppendLineAndFactsJson(std::string& out, const Reading& reading) {
  out += "\"line\": ";
  AppendJsonString(out, reading.line);
  out += ", \"facts\": ";
  if (!reading.facts) {
    out += "null";
    return;
  }
  out += '{';
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (slot > 1) out += ", ";
    AppendJsonString(out, kFactNames[slot - 1]);
    out += ": ";
    if (IsNumberSlot(slot)) {
      out += (*reading.facts)[slot - 1];  // the shape allows only "-" and digits, a JSON number
    } else {
      AppendJsonString(out, (*reading.facts)[slot - 1]);
    }
  }
  out += '}';
}

void AppendReadingsJson(std::string& out, const std::vector<Reading>& readings) {
  out += "\"readings\": [";
  for (std::size_t i = 0; i < readings.size(); ++i) {
    out += i > 0 ? ", {" : "{";
    AppendLineAndFactsJson(out, readings[i]);
    out += '}';
  }
  out += ']';
}

std::string DecodeResultJson(const DecodeResult& result) {
  std::string out = "{\"status\": ";
  AppendJsonString(out, DecodeStatusName(result.status));
  switch (result.status) {
    case DecodeStatus::kDecoded:
      out += ", ";
      AppendLineAndFactsJson(out, result.readings.front());
      break;
    case DecodeStatus::kAmbiguous:
      out += ", ";
      AppendReadingsJson(out, result.readings);
      out += ", \"complete\": ";
      out += result.search_complete ? "true" : "false";
      break;
    case DecodeStatus::kInvalid:
      out += ", \"error\": ";
      AppendJsonString(out, result.error);
      out += ", \"reason\": ";
      AppendJsonString(out, ErrorName(result.error_kind));
      break;
  }
  out += '}';
  return out;
}

}  // namespace machinedata
