// Deciding the numbered system queries from the Windows answers.
#include "kit/system_query_answers.h"

#include "kit/kit_errors.h"
#include "kit/system_query.h"

namespace machinedata {
namespace {

// Sorts an item number into one of the known queries and turns the source's raw answer into a
// single signed number. Drive letters share two ranges, 100 apart, that both lead to a root path.
// A failed system call gives a plain number, and only an unknown item records an error.
constexpr int32_t kFirstDriveTypeItem = 'A';
constexpr int32_t kLastDriveTypeItem = 'Z';
constexpr int32_t kVolumeSerialItemOffset = 100;

struct RootPath {
  char chars[4];
};

// Item 67 gives "C:\". The array is returned by value and lives until the call using it ends.
RootPath RootPathOf(int32_t letter_code) {
  return RootPath{{static_cast<char>(letter_code), ':', '\\', '\0'}};
}

}  // namespace

int32_t OsVersionNumber(SystemQuerySource& source) {
  OsVersion version = source.VersionEx().value_or(OsVersion{});
  if (version.major == 6 && version.minor == 2) {
    // If the second query fails, 6.2 stands and the result is 602.
    if (std::optional<OsVersion> again = source.RtlVersion()) version = *again;
  }
  return static_cast<int32_t>(version.major * 100u + version.minor);
}

int32_t DriveTypeNumber(uint32_t drive_type) {
  // The test also keeps 0 from wrapping in the unsigned subtraction; DRIVE_FIXED, 3, gives 2.
  return drive_type >= 2 ? static_cast<int32_t>(drive_type - 1) : 0;
}

int32_t AnswerSystemQuery(int32_t item, SystemQuerySource& source) {
  if (item == kQueryOsVersion) return OsVersionNumber(source);
  if (item == kQueryConstant) return 1;
  if (item >= kFirstDriveTypeItem && item <= kLastDriveTypeItem) {
    return DriveTypeNumber(source.DriveType(RootPathOf(item).chars));
  }
  if (item >= kFirstDriveTypeItem + kVolumeSerialItemOffset &&
      item <= kLastDriveTypeItem + kVolumeSerialItemOffset) {
    std::optional<uint32_t> serial =
        source.VolumeSerial(RootPathOf(item - kVolumeSerialItemOffset).chars);
    // A serial of 0xFFFFFFFF comes back as -1.
    return serial ? static_cast<int32_t>(*serial) : 0;
  }
  RecordKitError(kKitErrorUnknownQueryItem, "WSystemQuery");
  return 0;
}

}  // namespace machinedata
