// Writing JSON strings by hand.
#include "decode/json_writer.h"

#include "decode/utf8.h"
#include "line/hex.h"

namespace machinedata {
namespace {

void AppendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\u00";
  out += HexDigit(byte >> 4, HexCase::kLower);
  out += HexDigit(byte & 15, HexCase::kLower);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, JsonBytes bytes) {
  out += '"';
  while (!text.empty()) {
    const unsigned char byte = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (byte >= 0x80) {
      if (bytes == JsonBytes::kEachByte) {
        AppendEscapedByte(out, byte);
      } else if ((length = Utf8SequenceLength(text)) == 0) {
        out += "\\ufffd";
        length = 1;
      } else {
        out.append(text.data(), length);
      }
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[0];
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(out, byte);
    } else {
      out += text[0];
    }
    text.remove_prefix(length);
  }
  out += '"';
}

}  // namespace machinedata
