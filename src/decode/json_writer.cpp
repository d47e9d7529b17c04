// Writing JSON: strings escaped, and the separators between the items of objects and arrays.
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

// Printable ASCII but the quote and the backslash: the bytes a JSON string holds as they are.
bool IsPlain(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, JsonBytes bytes) {
  out += '"';
  while (!text.empty()) {
    std::size_t plain = 0;
    while (plain < text.size() && IsPlain(text[plain])) ++plain;
    out.append(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) break;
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
    } else {  // the other control characters and DEL
      AppendEscapedByte(out, byte);
    }
    text.remove_prefix(length);
  }
  out += '"';
}

void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  if ((has_items_ & bit) != 0) out_ += ", ";
  has_items_ |= bit;
}

JsonWriter& JsonWriter::Open(char bracket) {
  Separate();
  out_ += bracket;
  if (depth_ < kMaxDepth) ++depth_;
  has_items_ &= ~(std::uint64_t{1} << depth_);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  out_ += bracket;
  if (depth_ > 0) --depth_;
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Separate();
  AppendJsonString(out_, name, JsonBytes::kUtf8);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text, JsonBytes bytes) {
  Separate();
  AppendJsonString(out_, text, bytes);
  return *this;
}

JsonWriter& JsonWriter::StringOrNull(std::string_view text) {
  return text.empty() ? Null() : String(text);
}

JsonWriter& JsonWriter::Integer(std::int64_t value) { return Literal(std::to_string(value)); }

JsonWriter& JsonWriter::Number(std::string_view digits) { return Literal(digits); }

JsonWriter& JsonWriter::Bool(bool value) { return Literal(value ? "true" : "false"); }

JsonWriter& JsonWriter::Null() { return Literal("null"); }

JsonWriter& JsonWriter::Literal(std::string_view json) {
  Separate();
  out_ += json;
  return *this;
}

}  // namespace machinedata
