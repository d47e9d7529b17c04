// Checking a licence against the machine the program runs on: its facts gathered by the same
// functions the dialog runs, its signature by CNG (Windows builds).
#pragma once

#include <cstdint>
#include <string_view>

#include "licence/licence_check.h"
#include "line/machine_record.h"

namespace machinedata {

// This machine's line, as the dialog composes it.
void GatherMachineLine(MachineLine& machine_line);

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today);

}  // namespace machinedata
