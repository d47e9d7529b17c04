// The start-up stages that make the machine line: facts, join. A file of its own, so that a program
// that needs only the line (the licence check) links neither the driver nor the compressor.
#include "facts/system_facts.h"

namespace machinedata {

void ComposeMachineLine(MachineRecord& record, MachineLine& machine_line) {
  CollectSystemFacts(record);
  JoinMachineRecord(record, machine_line);
}

}  // namespace machinedata
