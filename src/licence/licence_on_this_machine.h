// Checking a licence against the machine the program runs on: its facts gathered by the same
// functions the dialog runs, its signature by CNG (Windows builds).
#pragma once

#include <cstdint>
#include <string_view>

#include "licence/licence_check.h"
#include "licence/machinedata_licence.h"
#include "line/machine_record.h"

namespace machinedata {

// This machine's record as the dialog's stages fill it: the adapter probe (slots 1, 11 and 12) on a
// thread of the process's pool while the system facts (slots 2 to 10) are asked on the caller's,
// both done on return; on the caller's thread alone when no pool work can be had.
void GatherMachineRecord(MachineRecord& record);

// This machine's line, as the dialog composes it.
void GatherMachineLine(MachineLine& machine_line);

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today);

// machinedata_check_licence's check and answer, against this machine's line gathered already
// (machinedata_activate gathers it once for its request and its check); returns answer.holds.
int32_t AnswerLicenceOnThisMachine(const char* licence_text, const uint8_t public_key[64],
                                   const char* product, std::string_view machine_line,
                                   machinedata_licence_answer& answer);

}  // namespace machinedata
