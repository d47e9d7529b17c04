// libFuzzer target for the decoder. The first byte picks what the rest is:
//   0  a pasted text (UTF-8), decoded as a web page would;
//   1  the program's bytes, decoded for machine lines;
//   2  the program's bytes, decoded for any line;
//   3  a line, encoded by the real encoder and decoded again.
// Besides the sanitizers' findings, a broken promise of the decoder aborts: a single answer that is
// not the line, a decoded text whose search did not finish, steps beyond the bound, JSON that is
// not plain ASCII.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/decode_json.h"
#include "decode/machine_line_shape.h"
#include "decode/paste_decoder.h"
#include "fuzz_promise.h"
#include "line/paste_line.h"

namespace machinedata {
namespace {

void Require(bool condition, const char* promise) {
  if (!condition) BreakPromise("decoder", promise);
}

void CheckResult(const DecodeResult& result, const DecodeOptions& options) {
  const long searches = 1 + static_cast<long>(options.extra_code_pages.size());
  Require(result.search_steps <= options.limits.max_steps * searches,
          "the search stays within its steps");
  switch (result.status) {
    case DecodeStatus::kDecoded:
      Require(result.lines.size() == 1 && result.search_complete, "decoded means one line, sure");
      break;
    case DecodeStatus::kAmbiguous:
      Require(!result.lines.empty(), "ambiguous means readings");
      Require(result.lines.size() > 1 || !result.search_complete, "one reading is decoded");
      break;
    case DecodeStatus::kInvalid:
      Require(result.lines.empty() && !result.error.empty(), "invalid means a reason");
      break;
  }
  for (const std::string& line : result.lines) {
    MachineFacts facts;
    std::string why;
    Require(line.size() <= kMachineLineWidth, "lines are at most 200 bytes");
    Require(!options.require_machine_shape || SplitMachineLine(line, facts, why),
            "lines have the machine line's shape");
  }
  for (char c : DecodeResultJson(result)) {
    Require(c >= 0x20 && c < 0x7F, "JSON is printable ASCII");
  }
}

void RoundTrip(std::string_view bytes) {
  MachineLine machine_line(bytes);
  const std::string line(TrimTrailingBlanks(machine_line.Chars()));
  PasteLine paste_line;
  EncodePasteLine(machine_line, paste_line);
  if (paste_line.Text() == "##") return;
  MachineFacts facts;
  std::string why;
  DecodeOptions options;
  options.require_machine_shape = SplitMachineLine(line, facts, why);
  DecodeResult result = DecodePastedBytes(paste_line.Text(), options);
  CheckResult(result, options);
  switch (result.status) {
    case DecodeStatus::kDecoded:
      Require(result.lines.front() == line, "a decoded text gives its own line");
      break;
    case DecodeStatus::kAmbiguous:
      Require(!result.search_complete ||
                  std::find(result.lines.begin(), result.lines.end(), line) != result.lines.end(),
              "the readings of an ambiguous text hold its line");
      break;
    case DecodeStatus::kInvalid:
      Require(!result.search_complete, "an encoded text is invalid only when the search stops");
      break;
  }
}

}  // namespace
}  // namespace machinedata

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace machinedata;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  DecodeOptions options;
  switch (data[0] % 4) {
    case 0:
      CheckResult(DecodePastedText(rest, options), options);
      break;
    case 1:
      CheckResult(DecodePastedBytes(rest, options), options);
      break;
    case 2:
      options.require_machine_shape = false;
      CheckResult(DecodePastedBytes(rest, options), options);
      break;
    default:
      RoundTrip(rest);
      break;
  }
  return 0;
}
