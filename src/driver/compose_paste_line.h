// The start-up stages that turn the probed record into the text the dialog shows.
#pragma once

#include "line/machine_record.h"
#include "line/paste_line.h"

namespace machinedata {

// Collects the system facts into the record, joins it into the machine line and encodes that.
void ComposePasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line);

// The start-up stages after the kit is started, as the dialog program runs them: the adapter probe
// into slots 1, 11 and 12, then ComposePasteLine. `pasteline facts` runs the same.
void GatherPasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line);

}  // namespace machinedata
