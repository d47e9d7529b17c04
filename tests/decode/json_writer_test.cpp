// The JSON writer: the bytes of each kind of value, escaping and the separators of nested objects
// and arrays, against texts written out by hand.
#include "decode/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace machinedata {
namespace {

using namespace std::string_literals;

TEST(JsonWriter, WritesEachValueAsTheAnswersDo) {
  struct Row {
    const char* what;
    std::function<void(JsonWriter&)> write;
    std::string json;
  };
  const Row rows[] = {
      {"empty object", [](JsonWriter& j) { j.BeginObject().EndObject(); }, "{}"},
      {"empty array", [](JsonWriter& j) { j.BeginArray().EndArray(); }, "[]"},
      {"integers",
       [](JsonWriter& j) {
         j.BeginArray().Integer(0).Integer(-817);
         j.Integer(std::numeric_limits<std::int64_t>::max());
         j.Integer(std::numeric_limits<std::int64_t>::min()).EndArray();
       },
       "[0, -817, 9223372036854775807, -9223372036854775808]"},
      {"words and digits",
       [](JsonWriter& j) {
         j.BeginObject().Key("a").Bool(true).Key("b").Bool(false).Key("c").Null();
         j.Key("d").Number("-0817").EndObject();
       },
       R"({"a": true, "b": false, "c": null, "d": -0817})"},
      {"string or null",
       [](JsonWriter& j) {
         j.BeginArray().StringOrNull("x").StringOrNull("").String("").EndArray();
       },
       R"(["x", null, ""])"},
      {"nesting",
       [](JsonWriter& j) {
         j.BeginObject().Key("a").BeginArray().BeginObject().EndObject().BeginArray().EndArray();
         j.BeginObject().Key("b").BeginArray().Integer(1).BeginObject().Key("c").String("d");
         j.EndObject().EndArray().EndObject().EndArray().Key("e").BeginObject().EndObject();
         j.EndObject();
       },
       R"({"a": [{}, [], {"b": [1, {"c": "d"}]}], "e": {}})"},
      {"sibling objects",
       [](JsonWriter& j) {
         j.BeginArray().BeginObject().Key("a").Integer(1).EndObject();
         j.BeginObject().Key("b").Integer(2).EndObject().EndArray();
       },
       R"([{"a": 1}, {"b": 2}])"},
      {"an item after a closed one",
       [](JsonWriter& j) {
         j.BeginArray().BeginArray().Integer(1).EndArray().Integer(2).EndArray();
       },
       "[[1], 2]"},
      {"escaped key", [](JsonWriter& j) { j.BeginObject().Key("a\"b\n").Integer(1).EndObject(); },
       R"({"a\"b\n": 1})"},
      {"quotes, backslash, slash", [](JsonWriter& j) { j.String("say \"a\\b/c\""); },
       R"("say \"a\\b/c\"")"},
      {"control characters and DEL",
       [](JsonWriter& j) { j.String("\0\x01\x1f\n\r\t\x08\x0c\x7f"s); },
       R"("\u0000\u0001\u001f\n\r\t\u0008\u000c\u007f")"},
      {"UTF-8 as it is", [](JsonWriter& j) { j.String("żółw é € \xF0\x9F\x98\x80"); },
       "\"żółw é € \xF0\x9F\x98\x80\""},
      {"bytes that begin no character", [](JsonWriter& j) { j.String("a\377b\305c\342\202"); },
       R"("a\ufffdb\ufffdc\ufffd\ufffd")"},
      {"each byte", [](JsonWriter& j) { j.String("ż\x80\xff", JsonBytes::kEachByte); },
       R"("\u00c5\u00bc\u0080\u00ff")"},
  };
  for (const Row& row : rows) {
    std::string out = "<";
    JsonWriter writer(out);
    row.write(writer);
    EXPECT_EQ(out, "<" + row.json) << row.what;
  }
}

}  // namespace
}  // namespace machinedata
