// The network adapter probe: hardware address, IP and gateway of the first Ethernet adapter.
#pragma once

#include "line/machine_record.h"

namespace machinedata {

// Writes the three texts from the first Ethernet adapter that Windows lists; leaves them as they
// were when there is none or the list cannot be had.
void ProbeNetworkAdapter(SlotText& hardware_address, SlotText& ip_address, SlotText& gateway);

}  // namespace machinedata
