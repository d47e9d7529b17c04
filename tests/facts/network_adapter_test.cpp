// The adapter walk over GetAdaptersInfo's records, and the three texts taken from the chosen one.
#include "facts/network_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace machinedata {
namespace {

using namespace std::string_literals;

constexpr uint32_t kStatusBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW
constexpr uint32_t kStatusNoData = 232;          // ERROR_NO_DATA
constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypeLoopback = 24;
constexpr uint32_t kTypeWireless = 71;

// IP_ADAPTER_INFO as a 64-bit process sees it: 8-byte pointers move every field after Next.
constexpr AdapterRecordLayout kAdapterRecordLayout64 = {704, 0, 8, 404, 408, 420, 448, 496};

// A buffer of adapter records as GetAdaptersInfo lays them out, built one record at a time. Each
// record's Next holds a made-up non-null value, never the next record's address: the walk must go
// by position. Record i has hardware address 02-00-00-00-00-<i>, IP 10.0.0.<i>, gateway 10.9.9.<i>.
class AdapterList {
 public:
  explicit AdapterList(const AdapterRecordLayout& layout = kAdapterRecordLayout32,
                       std::size_t size = kAdapterBufferSize)
      : layout_(layout), bytes_(size, 0xCC) {}

  // Appends a record and makes it the last one (its Next null, the one before it non-null).
  unsigned char* Add(uint32_t type) {
    unsigned char* record = bytes_.data() + count_ * layout_.record_size;
    std::memset(record, 0, layout_.record_size);
    if (count_ > 0) SetNext(count_ - 1, true);
    ++count_;
    PutUint32(record + layout_.type_offset, type);
    PutUint32(record + layout_.address_length_offset, 6);
    const unsigned char address[8] = {0x02, 0, 0, 0, 0, static_cast<unsigned char>(count_), 0, 0};
    std::memcpy(record + layout_.address_offset, address, sizeof address);
    SetField(record + layout_.ip_address_offset, "10.0.0." + std::to_string(count_));
    SetField(record + layout_.gateway_offset, "10.9.9." + std::to_string(count_));
    return record;
  }

  void SetNext(std::size_t index, bool non_null) {
    unsigned char* next = bytes_.data() + index * layout_.record_size + layout_.next_offset;
    std::memset(next, 0, layout_.next_size);
    // Only the pointer's last byte is set: a walk that reads part of a 64-bit Next misses it.
    if (non_null) next[layout_.next_size - 1] = 0x7E;
  }

  static void PutUint32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
  }

  static void SetField(unsigned char* at, const std::string& chars) {
    std::memset(at, 0, kIpAddressFieldWidth);
    std::memcpy(at, chars.data(), chars.size() < 16 ? chars.size() : 16);
  }

  const AdapterRecordLayout& layout() const { return layout_; }
  const unsigned char* data() const { return bytes_.data(); }
  unsigned char* mutable_data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  AdapterRecordLayout layout_;
  std::vector<unsigned char> bytes_;
  std::size_t count_ = 0;
};

struct Slots {
  SlotText hardware_address{"earlier hardware address"};
  SlotText ip_address{"earlier\0ip"s};
  SlotText gateway{"earlier gateway"};
};

Slots Probe(const AdapterList& list, uint32_t status = 0) {
  Slots slots;
  TakeFirstEthernetAdapter(status, list.data(), list.size(), list.layout(), slots.hardware_address,
                           slots.ip_address, slots.gateway);
  return slots;
}

std::string Padded(const std::string& text) { return text + std::string(200 - text.size(), ' '); }

// The 1-based position of the record whose texts the slots hold, 0 when they are untouched.
int TakenRecord(const Slots& slots) {
  if (slots.hardware_address.Chars() == Slots().hardware_address.Chars()) {
    EXPECT_EQ(slots.ip_address.Chars(), Slots().ip_address.Chars());
    EXPECT_EQ(slots.gateway.Chars(), Slots().gateway.Chars());
    return 0;
  }
  std::string hardware_address(slots.hardware_address.Trimmed());
  int position = std::stoi(hardware_address.substr(15), nullptr, 16);
  std::string ip_text = "10.0.0." + std::to_string(position);
  EXPECT_EQ(std::string(slots.ip_address.Chars().substr(0, ip_text.size())), ip_text);
  return position;
}

TEST(AdapterWalk, TakesTheFirstEthernetRecordInListOrder) {
  struct Case {
    const char* what;
    std::vector<uint32_t> types;
    int taken;
  };
  const Case cases[] = {
      {"a single Ethernet adapter, the last record", {kAdapterTypeEthernet}, 1},
      {"Ethernet second", {kTypeLoopback, kAdapterTypeEthernet}, 2},
      {"two Ethernet adapters", {kTypeWireless, kAdapterTypeEthernet, kAdapterTypeEthernet}, 2},
      {"no Ethernet adapter", {kTypeLoopback, kTypeWireless, kTypeOther}, 0},
      {"Ethernet last of three", {kTypeOther, kTypeWireless, kAdapterTypeEthernet}, 3},
  };
  for (const Case& c : cases) {
    AdapterList list;
    for (uint32_t type : c.types) list.Add(type);
    EXPECT_EQ(TakenRecord(Probe(list)), c.taken) << c.what;
  }
}

TEST(AdapterWalk, StopsAtTheRecordWhoseNextIsNull) {
  AdapterList list;
  list.Add(kTypeLoopback);
  list.Add(kAdapterTypeEthernet);
  list.SetNext(0, false);
  EXPECT_EQ(TakenRecord(Probe(list)), 0);
}

TEST(AdapterWalk, LooksAtSixteenRecordsAtMost) {
  AdapterList sixteen;
  for (int i = 0; i < 15; ++i) sixteen.Add(kTypeOther);
  sixteen.Add(kAdapterTypeEthernet);
  EXPECT_EQ(TakenRecord(Probe(sixteen)), 16);

  AdapterList seventeen(kAdapterRecordLayout32, 17 * kAdapterRecordLayout32.record_size);
  for (int i = 0; i < 16; ++i) seventeen.Add(kTypeOther);
  seventeen.Add(kAdapterTypeEthernet);
  EXPECT_EQ(TakenRecord(Probe(seventeen)), 0);
}

TEST(AdapterWalk, AFailedListQueryLeavesTheSlots) {
  AdapterList list;
  list.Add(kAdapterTypeEthernet);
  EXPECT_EQ(TakenRecord(Probe(list, kStatusBufferOverflow)), 0);
  EXPECT_EQ(TakenRecord(Probe(list, kStatusNoData)), 0);
  EXPECT_EQ(TakenRecord(Probe(AdapterList(), kStatusNoData)), 0);
}

TEST(AdapterWalk, WalksTheWiderRecordsOfA64BitBuild) {
  AdapterList list(kAdapterRecordLayout64);
  list.Add(kTypeLoopback);
  list.Add(kAdapterTypeEthernet);
  EXPECT_EQ(TakenRecord(Probe(list)), 2);

  // 14 whole records and the start of a 15th: the walk ends with the last whole record, though
  // the 15th's type would read as Ethernet.
  const std::size_t partial = 14 * 704;
  AdapterList full(kAdapterRecordLayout64, partial + 520);
  for (int i = 0; i < 14; ++i) full.Add(kTypeOther);
  full.SetNext(13, true);
  AdapterList::PutUint32(full.mutable_data() + partial + 420, kAdapterTypeEthernet);
  EXPECT_EQ(TakenRecord(Probe(full)), 0);
}

TEST(AdapterWalk, CopiesTheAddressFieldsWithAllSixteenBytes) {
  AdapterList list;
  unsigned char* record = list.Add(kAdapterTypeEthernet);
  const std::string ip_field = "10.0.0.1\0\x01\x02"s + "ABCDE";
  const std::string gateway_field = "255.255.255.255\0"s;
  ASSERT_EQ(ip_field.size(), 16u);
  std::memcpy(record + 432, ip_field.data(), 16);
  std::memcpy(record + 472, gateway_field.data(), 16);
  record[448] = 'X';  // the IP field's neighbour stays out

  Slots slots = Probe(list);
  EXPECT_EQ(slots.ip_address.Chars(), Padded(ip_field));
  EXPECT_EQ(slots.gateway.Chars(), Padded(gateway_field));
  EXPECT_EQ(slots.hardware_address.Chars(), Padded("02-00-00-00-00-01"));
}

TEST(AdapterWalk, AnEthernetRecordWithoutAddressesStillWritesAllThree) {
  for (uint32_t address_length : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    AdapterList list;
    unsigned char* record = list.Add(kAdapterTypeEthernet);
    AdapterList::PutUint32(record + 400, address_length);
    AdapterList::SetField(record + 432, "");
    AdapterList::SetField(record + 472, "");
    Slots slots = Probe(list);
    EXPECT_EQ(slots.hardware_address.Chars(), std::string(200, ' ')) << address_length;
    EXPECT_EQ(slots.ip_address.Chars(), Padded(std::string(16, '\0')));
    EXPECT_EQ(slots.gateway.Chars(), Padded(std::string(16, '\0')));
  }
}

TEST(HardwareAddressText, ShowsSixPositionsOfUppercaseHexPairs) {
  // Bytes 7 and 8 of the field, and the field's neighbours, never show.
  const unsigned char field[10] = {0xEE, 0, 10, 171, 205, 239, 255, 0x77, 0x88, 0x99};
  const unsigned char* address = field + 1;
  struct Case {
    int32_t count;
    std::string text;
  };
  const Case cases[] = {
      {6, "00-0A-AB-CD-EF-FF"},
      {3, "00-0A-AB-"},
      {1, "00-"},
      {5, "00-0A-AB-CD-EF-"},
      {0, ""},
      {-1, ""},
      {INT32_MIN, ""},
      {7, "00-0A-AB-CD-EF-FF"},
      {8, "00-0A-AB-CD-EF-FF"},
      {9, "00-0A-AB-CD-EF-FF"},
      {INT32_MAX, "00-0A-AB-CD-EF-FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HardwareAddressText(address, c.count).Trimmed(), c.text) << c.count;
  }
}

}  // namespace
}  // namespace machinedata
