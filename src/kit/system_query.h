// The kit's numbered system queries: OS version, a constant, drive types and volume serials.
#pragma once

#include <cstdint>

namespace machinedata {

// An item number WSystemQuery does not know; kept beside the query, which alone records it.
constexpr int32_t kKitErrorUnknownQueryItem = 1120;

constexpr int32_t kQueryOsVersion = 3;
constexpr int32_t kQueryConstant = 18;
constexpr int32_t kQueryDriveCType = 67;     // 'C'
constexpr int32_t kQueryDriveCSerial = 167;  // 'C' + 100

// Item 3: the OS version number (major × 100 + minor); 18: the constant 1; 65 to 90: the type of
// the drive with that letter code (GetDriveTypeA less one, 0 below DRIVE_REMOVABLE); 165 to 190:
// the volume serial of the drive with letter code item - 100, read as signed, 0 when it cannot be
// had. Any other item gives 0 and records kKitErrorUnknownQueryItem.
int32_t WSystemQuery(int32_t item);

}  // namespace machinedata
