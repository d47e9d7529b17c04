// The processor facts from GetSystemInfo, and the system queries, into the machine record.
#include <windows.h>

#include "facts/system_facts.h"
#include "kit/system_query.h"

namespace machinedata {

void CollectSystemFacts(MachineRecord& record) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  ProcessorFacts processor;
  processor.architecture = info.wProcessorArchitecture;
  processor.processor_count = info.dwNumberOfProcessors;
  processor.processor_type = info.dwProcessorType;
  processor.level = info.wProcessorLevel;
  processor.revision = info.wProcessorRevision;
  WriteSystemFacts(processor, WSystemQuery, record);
}

}  // namespace machinedata
