// Today's date by the system clock, in the licences' count: days since 2000-01-01, UTC.
#pragma once

#include <cstdint>

namespace machinedata {

int32_t TodayInDays();

}  // namespace machinedata
