// The hand-written JSON: escaping every byte a line may hold, and the three kinds of result.
#include "decode/decode_json.h"

#include <gtest/gtest.h>

#include <string>

namespace machinedata {
namespace {

using namespace std::string_literals;

// Pins the JSON character for character, so that a change of spacing, key order or escape fails
// here. Strings are escaped byte by byte first; whole results are then built by hand, without
// running the decoder, and written out for each status.
TEST(AppendJsonString, EscapesEverythingButPrintableAscii) {
  struct Row {
    std::string bytes;
    std::string json;
  };
  // The s suffix keeps the zero byte, at which a plain literal would end. Bytes 08 and 0C take the
  // long escape, and a byte from 7F up is written as the code point of the same number, not as its
  // character in a code page.
  const Row rows[] = {
      {"", R"("")"},
      {"a.b|1", R"("a.b|1")"},
      {"\"\\/", R"("\"\\/")"},
      {"\0\x01\x1f"s, R"("\u0000\u0001\u001f")"},
      {"\n\r\t\x08\x0c", R"("\n\r\t\u0008\u000c")"},
      {"\x7f\x80\x9c\xff", R"("\u007f\u0080\u009c\u00ff")"},
  };
  for (const Row& row : rows) {
    std::string out;
    AppendJsonString(out, row.bytes);
    EXPECT_EQ(out, row.json);
  }
}

TEST(DecodeResultJson, DecodedAmbiguousAndInvalid) {
  // The zero byte sits inside the IP address, and the closing "|" leaves the twelfth fact empty,
  // so the gateway must come out as "" and not be left out.
  const std::string line = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|10.0.0.1\0.5"s + "|";
  DecodeResult decoded;
  decoded.status = DecodeStatus::kDecoded;
  decoded.lines = {line};
  // The readings are derived from the lines, so the lines must be set first.
  decoded.readings = ReadingsOf(decoded.lines);
  EXPECT_EQ(DecodeResultJson(decoded),
            R"({"status": "decoded", "line": "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|)"
            R"(10.0.0.1\u0000.5|", "facts": {"hardware_address": "00-1A-2B-3C-4D-5E", )"
            R"("processor_architecture": 0, "processor_count": 2, "processor_type": 586, )"
            R"("processor_level": 6, "processor_revision": 10, "os_version": 601, )"
            R"("constant": 1, "drive_c_type": 2, "drive_c_serial": -817, )"
            R"("ip_address": "10.0.0.1\u0000.5", "gateway": ""}})");

  DecodeResult ambiguous;
  ambiguous.status = DecodeStatus::kAmbiguous;
  // Neither text splits into machine facts, hence null for both. "complete" is true by default, as
  // nothing here sets it.
  ambiguous.lines = {"a\"b", "c"};
  ambiguous.readings = ReadingsOf(ambiguous.lines);
  EXPECT_EQ(DecodeResultJson(ambiguous),
            R"({"status": "ambiguous", "readings": [{"line": "a\"b", "facts": null}, )"
            R"({"line": "c", "facts": null}], "complete": true})");

  // No status is set: a fresh result must count as invalid until something was decoded.
  DecodeResult invalid;
  invalid.error = "character U+0436 at position 3";
  invalid.error_kind = DecodeError::kNotProgramText;
  EXPECT_EQ(DecodeResultJson(invalid),
            R"({"status": "invalid", "error": "character U+0436 at position 3", )"
            R"("reason": "not_program_text"})");
  // Only the kind changes while the error text stays, so the reason must come from the kind.
  invalid.error_kind = DecodeError::kCutShort;
  EXPECT_NE(DecodeResultJson(invalid).find(R"("reason": "cut_short")"), std::string::npos);
}

}  // namespace
}  // namespace machinedata
