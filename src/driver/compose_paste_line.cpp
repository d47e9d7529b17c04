// The start-up stages after the adapter probe: facts, join, encoding.
#include "driver/compose_paste_line.h"

#include "facts/system_facts.h"

namespace machinedata {

void ComposePasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line) {
  CollectSystemFacts(record);
  JoinMachineRecord(record, machine_line);
  EncodePasteLine(machine_line, paste_line);
}

}  // namespace machinedata
