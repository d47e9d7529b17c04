// The kit's numbered system queries, answered by Windows.
#include <windows.h>

#include "kit/system_query.h"
#include "kit/system_query_answers.h"

namespace machinedata {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);

// Critical-error dialogs stay off while this lives; the previous mode comes back afterwards.
class ScopedCriticalErrorMode {
 public:
  // SetErrorMode sets the new mode and returns the old one in a single call, so nothing needs to
  // be read beforehand. The mode belongs to the whole process, not just to this object.
  ScopedCriticalErrorMode() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~ScopedCriticalErrorMode() { SetErrorMode(previous_); }
  // A copy would restore the mode a second time, possibly after other code had changed it.
  ScopedCriticalErrorMode(const ScopedCriticalErrorMode&) = delete;
  ScopedCriticalErrorMode& operator=(const ScopedCriticalErrorMode&) = delete;

 private:
  UINT previous_;
};

class WindowsSystemQuerySource : public SystemQuerySource {
 public:
  std::optional<OsVersion> VersionEx() override {
    OSVERSIONINFOA info = {};
    // Windows uses the size field to tell which structure it was given, so it must be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return std::nullopt;
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion};
  }

  std::optional<OsVersion> RtlVersion() override {
    // GetModuleHandleA adds no reference to the module, so there is nothing to release on any
    // return path.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return std::nullopt;
    // Looked up at run time, so the program has no import of this function and a missing one
    // becomes an empty result.
    FARPROC found = GetProcAddress(ntdll, "RtlGetVersion");
    if (found == nullptr) return std::nullopt;
    // Through void(*)() so that the cast between function types is deliberate.
    auto rtl_get_version =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(found));
    RTL_OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // The function returns an NTSTATUS, where 0 is success, the opposite of GetVersionExA above.
    if (rtl_get_version(&info) != 0) return std::nullopt;
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion};
  }

  uint32_t DriveType(const char* root_path) override { return GetDriveTypeA(root_path); }

  std::optional<uint32_t> VolumeSerial(const char* root_path) override {
    // Must be in place before the volume is queried, since a drive without a medium could
    // otherwise bring up a dialog. Both returns below restore the old mode.
    ScopedCriticalErrorMode critical_errors_off;
    DWORD serial = 0;
    DWORD maximum_component_length = 0;
    DWORD file_system_flags = 0;
    // The null buffers with size 0 skip the volume and file system names; only the serial is used.
    if (!GetVolumeInformationA(root_path, nullptr, 0, &serial, &maximum_component_length,
                               &file_system_flags, nullptr, 0)) {
      return std::nullopt;
    }
    return serial;
  }
};

// These sizes are passed to Windows as dwOSVersionInfoSize, so a changed layout stops the build:
// 20 bytes of numbers plus 128 characters, one byte each here and two bytes each in the wide form.
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276);

}  // namespace

// The source keeps no state, so each call makes its own and asks Windows afresh.
int32_t WSystemQuery(int32_t item) {
  WindowsSystemQuerySource source;
  return AnswerSystemQuery(item, source);
}

}  // namespace machinedata
