// The pieces every JSON answer shares.
#include "render/answer_json.h"

#include "decode/json_writer.h"
#include "licence/feature_list.h"

namespace machinedata::serve {

// Builds the small JSON pieces by appending to a string. The feature array goes onto text the
// caller has begun, while the error object is built whole and returned.
void AppendFeatureArray(std::string& out, std::uint32_t features) {
  out += "[" + FeatureList(features, ", ") + "]";
}

void AppendGroupArray(std::string& out, unsigned groups) {
  const std::string keys = GroupKeyList(groups, "\", \"");
  out += keys.empty() ? "[]" : "[\"" + keys + "\"]";
}

std::string RenderJsonError(int status, std::string_view reason, std::string_view message,
                            std::string_view field) {
  std::string out = "{\"status\": " + std::to_string(status) + ", \"reason\": ";
  AppendJsonString(out, reason, JsonBytes::kUtf8);
  out += ", \"error\": ";
  AppendJsonString(out, message, JsonBytes::kUtf8);
  if (!field.empty()) {
    out += ", \"field\": ";
    AppendJsonString(out, field, JsonBytes::kUtf8);
  }
  return out + "}";
}

}  // namespace machinedata::serve
