// The start-up stages after the adapter probe: facts and join, then the encoding.
#include "driver/compose_paste_line.h"

namespace machinedata {

void ComposePasteLine(MachineRecord& record, MachineLine& machine_line, PasteLine& paste_line) {
  ComposeMachineLine(record, machine_line);
  EncodePasteLine(machine_line, paste_line);
}

}  // namespace machinedata
