// Walking the adapter records that GetAdaptersInfo fills, and the texts taken from the chosen one.
#include "facts/network_adapter.h"

#include <string_view>

#include "line/hex.h"

namespace machinedata {
namespace {

// Reads the adapter list as raw bytes, finding each field by its offset in the layout.
// TakeFirstEthernetAdapter has FindEthernetRecord choose a record, then fills the three slots from
// it. The assertion covers HardwareAddressText, which may read six bytes of the address field.
static_assert(kHardwareAddressGroups <= kAdapterAddressWidth, "the groups stay inside Address");

// Records are little-endian x86 data, whatever the host.
uint32_t ReadUint32(const unsigned char* bytes) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a
  // signed int.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Tested byte by byte because the pointer's width comes from the layout, not from the host.
bool IsNull(const unsigned char* pointer, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    if (pointer[i] != 0) return false;
  }
  return true;
}

std::string_view AddressField(const unsigned char* record, std::size_t offset) {
  return std::string_view(reinterpret_cast<const char*>(record + offset), kIpAddressFieldWidth);
}

}  // namespace

FixedText<17> HardwareAddressText(const unsigned char* address, int32_t count) {
  // The count comes from the record, so it is clamped before it bounds any read.
  int32_t groups = count < 0 ? 0 : count > kHardwareAddressGroups ? kHardwareAddressGroups : count;
  FixedText<17> text;
  std::size_t length = 0;
  for (int32_t i = 0; i < groups; ++i) {
    text[length++] = HexDigit(address[i] >> 4, HexCase::kUpper);
    text[length++] = HexDigit(address[i], HexCase::kUpper);
    // Depends on position, not on whether a group follows: two groups give "00-1B-", and six fill
    // 6 * 2 + 5 = 17 characters.
    if (i + 1 < kHardwareAddressGroups) text[length++] = '-';
  }
  return text;
}

std::ptrdiff_t FindEthernetRecord(const unsigned char* records, std::size_t size,
                                  const AdapterRecordLayout& layout) {
  // Rounds down, so a partial record at the end is not read; 10240 bytes hold 16 records of 640.
  std::size_t whole_records = size / layout.record_size;
  std::size_t limit = whole_records < kAdapterRecordLimit ? whole_records : kAdapterRecordLimit;
  for (std::size_t i = 0; i < limit; ++i) {
    const unsigned char* record = records + i * layout.record_size;
    if (ReadUint32(record + layout.type_offset) == kAdapterTypeEthernet) {
      return static_cast<std::ptrdiff_t>(i * layout.record_size);
    }
    // Comes after the type test, so the last record is still considered. Next only marks the end
    // and is not followed.
    if (IsNull(record + layout.next_offset, layout.next_size)) break;
  }
  return -1;
}

void TakeFirstEthernetAdapter(uint32_t list_status, const unsigned char* records, std::size_t size,
                              const AdapterRecordLayout& layout, SlotText& hardware_address,
                              SlotText& ip_address, SlotText& gateway) {
  if (list_status != 0) return;
  std::ptrdiff_t found = FindEthernetRecord(records, size, layout);
  if (found < 0) return;
  const unsigned char* record = records + found;
  int32_t address_length = static_cast<int32_t>(ReadUint32(record + layout.address_length_offset));
  hardware_address.Store(
      HardwareAddressText(record + layout.address_offset, address_length).Trimmed());
  ip_address.Store(AddressField(record, layout.ip_address_offset));
  gateway.Store(AddressField(record, layout.gateway_offset));
}

}  // namespace machinedata
