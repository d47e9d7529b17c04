// Today from Windows' clock: 100 ns ticks since 1601-01-01 UTC.
#include <windows.h>

#include "licence/today.h"

namespace machinedata {

int32_t TodayInDays() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  constexpr uint64_t kTicksPerDay = 864000000000ull;
  constexpr int32_t kDays1601To2000 = 145731;
  return static_cast<int32_t>(ticks / kTicksPerDay) - kDays1601To2000;
}

}  // namespace machinedata
