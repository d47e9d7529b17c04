// Writing decode results as JSON.
#include "decode/decode_json.h"

#include <cstdio>

#include "decode/machine_line_shape.h"

namespace machinedata {
namespace {

const char* StatusName(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kDecoded:
      return "decoded";
    case DecodeStatus::kAmbiguous:
      return "ambiguous";
    case DecodeStatus::kInvalid:
      break;
  }
  return "invalid";
}

const char* ErrorName(DecodeError kind) {
  switch (kind) {
    case DecodeError::kNone:
      break;
    case DecodeError::kEmpty:
      return "empty";
    case DecodeError::kNoPasteLine:
      return "no_paste_line";
    case DecodeError::kTooLong:
      return "too_long";
    case DecodeError::kEmptyFrame:
      return "empty_frame";
    case DecodeError::kNotProgramText:
      return "not_program_text";
    case DecodeError::kCutShort:
      return "cut_short";
    case DecodeError::kChanged:
      return "changed";
    case DecodeError::kNotMachineLine:
      return "not_machine_line";
    case DecodeError::kTooManyReadings:
      return "too_many_readings";
    case DecodeError::kDecoderFault:
      return "decoder_fault";
  }
  return "unknown";
}

}  // namespace

void AppendLineAndFactsJson(std::string& out, std::string_view line) {
  out += "\"line\": ";
  AppendJsonString(out, line);
  out += ", \"facts\": ";
  MachineFacts facts;
  std::string why;
  if (!SplitMachineLine(line, facts, why)) {
    out += "null";
    return;
  }
  out += '{';
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (slot > 1) out += ", ";
    AppendJsonString(out, kFactNames[slot - 1]);
    out += ": ";
    if (IsNumberSlot(slot)) {
      out += facts[slot - 1];  // the shape allows only "-" and digits, a valid JSON number
    } else {
      AppendJsonString(out, facts[slot - 1]);
    }
  }
  out += '}';
}

void AppendReadingsJson(std::string& out, const std::vector<std::string>& lines) {
  out += "\"readings\": [";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i > 0 ? ", {" : "{";
    AppendLineAndFactsJson(out, lines[i]);
    out += '}';
  }
  out += ']';
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string DecodeResultJson(const DecodeResult& result) {
  std::string out = "{\"status\": ";
  AppendJsonString(out, StatusName(result.status));
  switch (result.status) {
    case DecodeStatus::kDecoded:
      out += ", ";
      AppendLineAndFactsJson(out, result.lines.front());
      break;
    case DecodeStatus::kAmbiguous:
      out += ", ";
      AppendReadingsJson(out, result.lines);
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
