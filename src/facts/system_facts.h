// The processor and system facts: slots 2 to 10 of the machine record.
#pragma once

#include <cstdint>

#include "kit/system_query.h"
#include "kit/text_conversion.h"
#include "line/machine_record.h"

namespace machinedata {

// Writes slots 2 to 10 of the record, each over its whole width; slots 1, 11 and 12 stay as they
// are.
void CollectSystemFacts(MachineRecord& record);

// Collects the system facts into the record and joins it into the machine line: the facts as the
// dialog has them, for a caller that needs no paste line (the licence check).
void ComposeMachineLine(MachineRecord& record, MachineLine& machine_line);

// The five SYSTEM_INFO fields the record shows, with their Windows widths.
struct ProcessorFacts {
  uint16_t architecture = 0;  // wProcessorArchitecture
  uint32_t processor_count = 0;
  uint32_t processor_type = 0;
  uint16_t level = 0;
  uint16_t revision = 0;
};

// Slots 2 to 6 from the processor facts (16-bit fields sign-extended, 32-bit ones read as signed),
// then slots 7 to 10 from the items 3, 18, 67 and 167 of system_query, each asked just before its
// slot is written.
template <typename SystemQuery>
void WriteSystemFacts(const ProcessorFacts& processor, SystemQuery&& system_query,
                      MachineRecord& record) {
  IntegerToString(static_cast<int16_t>(processor.architecture),
                  record.Slot(kSlotProcessorArchitecture), "(i10)");
  IntegerToString(static_cast<int32_t>(processor.processor_count), record.Slot(kSlotProcessorCount),
                  "(i10)");
  IntegerToString(static_cast<int32_t>(processor.processor_type), record.Slot(kSlotProcessorType),
                  "(i10)");
  IntegerToString(static_cast<int16_t>(processor.level), record.Slot(kSlotProcessorLevel), "(i10)");
  IntegerToString(static_cast<int16_t>(processor.revision), record.Slot(kSlotProcessorRevision),
                  "(i10)");
  IntegerToString(system_query(kQueryOsVersion), record.Slot(kSlotOsVersion), "(i10)");
  IntegerToString(system_query(kQueryConstant), record.Slot(kSlotConstant), "(i10)");
  IntegerToString(system_query(kQueryDriveCType), record.Slot(kSlotDriveCType), "(i10)");
  IntegerToString(system_query(kQueryDriveCSerial), record.Slot(kSlotDriveCSerial), "(i15)");
}

}  // namespace machinedata
