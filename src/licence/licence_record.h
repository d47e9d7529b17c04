// The licence record: what a vendor grants and which machine it is bound to, and its signed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "licence/sha256.h"

namespace machinedata {

// Version 1 has no required groups and no check of the clock; issuers write version 2 unless told
// otherwise, for programs whose verifier reads version 1 only.
constexpr uint8_t kLicenceFormatVersion1 = 1;
constexpr uint8_t kLicenceFormatVersion = 2;
constexpr std::size_t kMaxProductLength = 32;
constexpr std::size_t kSignatureSize = 64;
// version, key id, serial, issued, expires, tolerance (version 2: and the required groups),
// features, four group hashes, product length
constexpr std::size_t kPayloadHeaderSize = 1 + 2 + 4 + 2 + 2 + 1 + 4 + 16 + 1;
constexpr std::size_t kMaxPayloadSize = kPayloadHeaderSize + kMaxProductLength;
constexpr std::size_t kMaxLicenceBytes = kMaxPayloadSize + kSignatureSize;
constexpr int kMaxTolerance = 4;
constexpr int kFeatureCount = 32;

// The bound facts fall into four groups; a licence holds while at most `tolerance` of them differ.
enum LicenceGroup : int {
  kGroupNetworkAdapter = 0,  // slot 1
  kGroupProcessor = 1,       // slots 2 to 6
  kGroupWindows = 2,         // slot 7
  kGroupDriveC = 3,          // slots 9 and 10
  kGroupCount = 4,
};

// For people: "network adapter", "processor", "Windows", "drive C:".
const char* GroupName(int group);
// For programs: "network_adapter", "processor", "windows", "drive_c".
const char* GroupKey(int group);
// The group whose GroupKey is `key`, or -1.
int GroupOfKey(std::string_view key);

using GroupHashes = uint32_t[kGroupCount];

struct LicenceRecord {
  uint8_t version = kLicenceFormatVersion;
  uint16_t key_id = 0;
  uint32_t serial = 0;
  uint16_t issued = 0;   // days since 2000-01-01
  uint16_t expires = 0;  // days since 2000-01-01, the last day it holds; 0: never expires
  uint8_t tolerance = 1;
  uint8_t required_groups = 0;  // version 2: groups that must match whatever the tolerance
  uint32_t features = 0;        // bit n: feature n
  GroupHashes group_hashes = {};
  uint8_t product_length = 0;
  char product[kMaxProductLength + 1] = {};  // printable ASCII, NUL-terminated

  std::string_view Product() const { return std::string_view(product, product_length); }
};

// Sets the product name; false (and nothing set) unless it is 1 to 32 printable ASCII characters.
bool SetProduct(LicenceRecord& record, std::string_view product);

// The hashes of the four groups of a machine line's facts, salted with the serial: the first four
// bytes of SHA-256 over the serial (4 bytes, big-endian), the group's number (1 to 4) and the
// group's facts joined with "|". The IP address and the gateway are never bound.
void HashMachineGroups(uint32_t serial, std::string_view machine_line, GroupHashes& hashes);

// Which groups differ between the record and the machine line, as a bit mask (bit n: group n).
unsigned DifferingGroups(const LicenceRecord& record, std::string_view machine_line);

// The byte after the dates: the tolerance, and in version 2 the required groups in its high four
// bits; SplitToleranceByte reads it back, false for a value no issuer writes.
uint8_t ToleranceByte(const LicenceRecord& record);
bool SplitToleranceByte(uint8_t byte, LicenceRecord& record);

// The record's signed bytes; returns their count (kPayloadHeaderSize + product length).
std::size_t WritePayload(const LicenceRecord& record, uint8_t (&payload)[kMaxPayloadSize]);

// Calendar dates as days since 2000-01-01. ParseDate takes YYYY-MM-DD from 2000-01-01 to
// 2179-06-06 (what 16 bits of days hold).
bool ParseDate(std::string_view text, int32_t& days);
struct DateText {
  char chars[11];
};
DateText FormatDate(int32_t days);

}  // namespace machinedata
