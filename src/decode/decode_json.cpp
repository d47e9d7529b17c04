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

void WriteLineAndFactsJson(JsonWriter& json, const Reading& reading) {
  json.Key("line").String(reading.line, JsonBytes::kEachByte).Key("facts");
  if (!reading.facts) {
    json.Null();
    return;
  }
  json.BeginObject();
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const std::string& fact = (*reading.facts)[slot - 1];
    json.Key(kFactNames[slot - 1]);
    if (IsNumberSlot(slot)) {
      json.Number(fact);  // the shape allows only "-" and digits, a JSON number
    } else {
      json.String(fact, JsonBytes::kEachByte);
    }
  }
  json.EndObject();
}

void WriteReadingsJson(JsonWriter& json, const std::vector<Reading>& readings) {
  json.Key("readings").BeginArray();
  for (const Reading& reading : readings) {
    json.BeginObject();
    WriteLineAndFactsJson(json, reading);
    json.EndObject();
  }
  json.EndArray();
}

std::string DecodeResultJson(const DecodeResult& result) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("status").String(DecodeStatusName(result.status));
  switch (result.status) {
    case DecodeStatus::kDecoded:
      WriteLineAndFactsJson(json, result.readings.front());
      break;
    case DecodeStatus::kAmbiguous:
      WriteReadingsJson(json, result.readings);
      json.Key("complete").Bool(result.search_complete);
      break;
    case DecodeStatus::kInvalid:
      json.Key("error").String(result.error, JsonBytes::kEachByte);
      json.Key("reason").String(ErrorName(result.error_kind));
      break;
  }
  json.EndObject();
  return out;
}

}  // namespace machinedata
