// The processor and system facts: slots 2 to 10 of the machine record.
#pragma once

#include "line/machine_record.h"

namespace machinedata {

// Writes slots 2 to 10 of the record, each over its whole width; slots 1, 11 and 12 stay as they are.
void CollectSystemFacts(MachineRecord& record);

}  // namespace machinedata
