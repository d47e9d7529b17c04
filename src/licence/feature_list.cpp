// The features' list, a file of its own so that a program linking the verifier alone never links
// it.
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

}  // namespace machinedata
