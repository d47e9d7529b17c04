// Today from the POSIX clock: seconds since 1970-01-01 UTC.
#include <ctime>

#include "licence/today.h"

namespace machinedata {

int32_t TodayInDays() {
  constexpr int32_t kDays1970To2000 = 10957;
  return static_cast<int32_t>(std::time(nullptr) / 86400) - kDays1970To2000;
}

}  // namespace machinedata
