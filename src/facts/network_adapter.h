// The network adapter probe: hardware address, IP and gateway of the first Ethernet adapter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line/machine_record.h"

namespace machinedata {

// Writes the three texts from the first Ethernet adapter that Windows lists; leaves them as they
// were when there is none or the list cannot be had.
void ProbeNetworkAdapter(SlotText& hardware_address, SlotText& ip_address, SlotText& gateway);

// Where the probe's fields lie in one adapter record of the list that GetAdaptersInfo fills.
struct AdapterRecordLayout {
  std::size_t record_size;
  std::size_t next_offset;
  std::size_t next_size;  // the width of the Next pointer
  std::size_t address_length_offset;
  std::size_t address_offset;
  std::size_t type_offset;
  std::size_t ip_address_offset;
  std::size_t gateway_offset;
};

// IP_ADAPTER_INFO as a 32-bit x86 process sees it: the shipped program's records.
inline constexpr AdapterRecordLayout kAdapterRecordLayout32 = {640, 0, 4, 400, 404, 416, 432, 472};

constexpr std::size_t kAdapterBufferSize = 10240;
constexpr std::size_t kAdapterRecordLimit = 16;
constexpr uint32_t kAdapterTypeEthernet = 6;     // MIB_IF_TYPE_ETHERNET
constexpr std::size_t kAdapterAddressWidth = 8;  // the Address field's bytes
constexpr std::size_t kIpAddressFieldWidth = 16;
constexpr int32_t kHardwareAddressGroups = 6;

// "00-1B-2C-3D-4E-5F" from the first `count` bytes of an 8-byte Address field: each byte as two
// uppercase hexadecimal digits, each of the first five groups followed by "-". A count below zero
// gives no groups; one above six still gives six, and no byte beyond the sixth is read.
// The text stands at the start of the result, blanks after it.
FixedText<17> HardwareAddressText(const unsigned char* address, int32_t count);

// Byte offset of the first Ethernet record among the records laid one after another from the start
// of `records`: walked by position, the type tested before Next, ending at the record whose Next is
// null, after 16 records, or where no whole record remains. -1 when there is none.
std::ptrdiff_t FindEthernetRecord(const unsigned char* records, std::size_t size,
                                  const AdapterRecordLayout& layout);

// The probe after the list query: with status 0, writes the three texts from the first Ethernet
// record; any other status, or no Ethernet record, leaves them as they were.
void TakeFirstEthernetAdapter(uint32_t list_status, const unsigned char* records, std::size_t size,
                              const AdapterRecordLayout& layout, SlotText& hardware_address,
                              SlotText& ip_address, SlotText& gateway);

}  // namespace machinedata
