// The features' and groups' lists and their JSON arrays, a file of their own so that a program
// linking the verifier alone never links them.
#include "licence/feature_list.h"

#include "licence/licence_record.h"

namespace machinedata {

std::string FeatureList(uint32_t features, std::string_view separator) {
  std::string list;
  for (int feature = 0; feature < kFeatureCount; ++feature) {
    if ((features >> feature & 1) == 0) continue;
    if (!list.empty()) list += separator;
    list += std::to_string(feature);
  }
  return list;
}

void WriteFeatureArray(JsonWriter& json, uint32_t features) {
  json.BeginArray();
  for (int feature = 0; feature < kFeatureCount; ++feature) {
    if ((features >> feature & 1) != 0) json.Integer(feature);
  }
  json.EndArray();
}

void WriteGroupKeyArray(JsonWriter& json, unsigned groups) {
  json.BeginArray();
  for (int group = 0; group < kGroupCount; ++group) {
    if ((groups >> group & 1) != 0) json.String(GroupKey(group));
  }
  json.EndArray();
}

std::string GroupKeyList(unsigned groups, std::string_view separator) {
  std::string list;
  for (int group = 0; group < kGroupCount; ++group) {
    if ((groups >> group & 1) == 0) continue;
    if (!list.empty()) list += separator;
    list += GroupKey(group);
  }
  return list;
}

}  // namespace machinedata
