// The one writer of JSON, for the decoder's answers, the website's and the command line's: strings
// escaped, and objects and arrays laid out as every answer is, {"key": value, "key": [1, 2]}. Its
// reader is json_reader.h.
#pragma once

#include <cstdint>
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

// Appends JSON values to a text, with ", " between the items of an object or array and ": " after
// a key. The caller pairs each Begin with its End and gives each key one value, and nests at most
// kMaxDepth deep; nothing checks.
class JsonWriter {
 public:
  static constexpr int kMaxDepth = 63;

  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  // "name": , the value to come next.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text, JsonBytes bytes = JsonBytes::kUtf8);
  // The text, or null when it is empty.
  JsonWriter& StringOrNull(std::string_view text);
  JsonWriter& Integer(std::int64_t value);
  // A number already written as JSON's digits ("-817"), as it stands.
  JsonWriter& Number(std::string_view digits);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

 private:
  // The ", " before an item that is not the first of its object or array.
  void Separate();
  JsonWriter& Literal(std::string_view json);
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);

  std::string& out_;
  int depth_ = 0;
  std::uint64_t has_items_ = 0;  // bit d: the object or array at depth d has an item
  bool after_key_ = false;
};

}  // namespace machinedata
