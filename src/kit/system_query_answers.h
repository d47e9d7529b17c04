// The kit's numbered system queries, decided from what Windows answers.
#pragma once

#include <cstdint>
#include <optional>

namespace machinedata {

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

// The Windows calls behind the queries; the Windows build asks the system, tests give answers.
class SystemQuerySource {
 public:
  virtual ~SystemQuerySource() = default;
  // GetVersionExA; nothing when it fails.
  virtual std::optional<OsVersion> VersionEx() = 0;
  // RtlGetVersion of ntdll.dll; nothing when ntdll.dll offers none or it returns a failure status.
  virtual std::optional<OsVersion> RtlVersion() = 0;
  // GetDriveTypeA of a root path such as "C:\".
  virtual uint32_t DriveType(const char* root_path) = 0;
  // The volume serial from GetVolumeInformationA with critical-error dialogs off; nothing when it
  // fails.
  virtual std::optional<uint32_t> VolumeSerial(const char* root_path) = 0;
};

// The version number major × 100 + minor. The first answer stands unless it is 6.2, which may be
// Windows' answer to programs it does not know; then RtlGetVersion's answer replaces it when there
// is one. A failed first query counts as version 0.0.
int32_t OsVersionNumber(SystemQuerySource& source);

// GetDriveTypeA's result less one; 0 for DRIVE_UNKNOWN and DRIVE_NO_ROOT_DIR.
int32_t DriveTypeNumber(uint32_t drive_type);

// Item 3: the version number; 18: 1; 65 to 90: the type number of the drive with that letter code;
// 165 to 190: the volume serial of the drive with letter code item - 100, read as signed, 0 on
// failure. Any other item gives 0 and records kKitErrorUnknownQueryItem.
int32_t AnswerSystemQuery(int32_t item, SystemQuerySource& source);

}  // namespace machinedata
