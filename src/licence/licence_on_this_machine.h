// Checking a licence against the machine the program runs on: its facts gathered by the same
// functions the dialog runs, and today's date from the system clock (Windows builds).
#pragma once

#include <cstdint>
#include <string_view>

#include "licence/licence_check.h"
#include "line/machine_record.h"

namespace machinedata {

// This machine's line, as the dialog composes it.
void GatherMachineLine(MachineLine& machine_line);

// Today in days since 2000-01-01, by the system clock (UTC).
int32_t TodayFromSystemClock();

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today);

}  // namespace machinedata
