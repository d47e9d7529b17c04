// The start-up stages from the adapter probe to the encoded paste line.
#include "driver/compose_paste_line.h"

#include "facts/network_adapter.h"
#include "facts/system_facts.h"

namespace machinedata {

void ComposePasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line) {
  ComposeMachineLine(record, machine_line);
  EncodePasteLine(machine_line, paste_line);
}

void GatherPasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line) {
  ProbeNetworkAdapter(record.Slot(kSlotHardwareAddress), record.Slot(kSlotIpAddress),
                      record.Slot(kSlotGateway));
  ComposePasteLine(record, machine_line, paste_line);
}

}  // namespace machinedata
