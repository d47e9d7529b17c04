// The adapter list from GetAdaptersInfo, walked in this build's IP_ADAPTER_INFO layout.
#include <iphlpapi.h>
#include <windows.h>

#include <cstddef>
#include <vector>

#include "facts/network_adapter.h"

namespace machinedata {
namespace {

// Fetches the adapter list from Windows with one call and hands the raw bytes, the call's status
// and a table of field offsets to TakeFirstEthernetAdapter, along with the three output slots. The
// offsets travel as data because pointer width changes the record's layout between builds. On i386
// the compiler also checks them against kAdapterRecordLayout32.
constexpr AdapterRecordLayout kPlatformLayout = {
    sizeof(IP_ADAPTER_INFO),
    offsetof(IP_ADAPTER_INFO, Next),
    sizeof(IP_ADAPTER_INFO::Next),
    offsetof(IP_ADAPTER_INFO, AddressLength),
    offsetof(IP_ADAPTER_INFO, Address),
    offsetof(IP_ADAPTER_INFO, Type),
    offsetof(IP_ADAPTER_INFO, IpAddressList.IpAddress.String),
    offsetof(IP_ADAPTER_INFO, GatewayList.IpAddress.String),
};

// The layout above carries offsets but not the widths of these two arrays, so a width that differs
// from the shared constants stops the build here.
static_assert(sizeof(IP_ADAPTER_INFO::Address) == kAdapterAddressWidth);
static_assert(sizeof(IP_ADDRESS_STRING::String) == kIpAddressFieldWidth);

#if defined(__i386__)
static_assert(kPlatformLayout.record_size == kAdapterRecordLayout32.record_size);
static_assert(kPlatformLayout.next_offset == kAdapterRecordLayout32.next_offset);
static_assert(kPlatformLayout.next_size == kAdapterRecordLayout32.next_size);
static_assert(kPlatformLayout.address_length_offset ==
              kAdapterRecordLayout32.address_length_offset);
static_assert(kPlatformLayout.address_offset == kAdapterRecordLayout32.address_offset);
static_assert(kPlatformLayout.type_offset == kAdapterRecordLayout32.type_offset);
static_assert(kPlatformLayout.ip_address_offset == kAdapterRecordLayout32.ip_address_offset);
static_assert(kPlatformLayout.gateway_offset == kAdapterRecordLayout32.gateway_offset);
#endif

}  // namespace

void ProbeNetworkAdapter(SlotText& hardware_address, SlotText& ip_address, SlotText& gateway) {
  // The allocation is aligned for the pointers GetAdaptersInfo writes into the records.
  std::vector<unsigned char> buffer(kAdapterBufferSize);
  ULONG size = kAdapterBufferSize;
  DWORD status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  // Takes buffer.size() and not size, which GetAdaptersInfo raises above the allocation when the
  // list does not fit.
  TakeFirstEthernetAdapter(status, buffer.data(), buffer.size(), kPlatformLayout, hardware_address,
                           ip_address, gateway);
}

}  // namespace machinedata
