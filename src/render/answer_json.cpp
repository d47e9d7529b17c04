// The pieces every JSON answer shares.
#include "render/answer_json.h"

namespace machinedata::serve {

void WriteJsonErrorMembers(JsonWriter& json, int status, std::string_view reason,
                           std::string_view message, std::string_view field) {
  json.Key("status").Integer(status).Key("reason").String(reason).Key("error").String(message);
  if (!field.empty()) json.Key("field").String(field);
}

std::string RenderJsonError(int status, std::string_view reason, std::string_view message,
                            std::string_view field) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject();
  WriteJsonErrorMembers(json, status, reason, message, field);
  json.EndObject();
  return out;
}

}  // namespace machinedata::serve
