// Reading InstallLanguage from the registry, and the interface language it decides.
#include <windows.h>

#include "facts/install_language.h"
#include "kit/win32_handles.h"

namespace machinedata {

void ReadInstallLanguage(InstallLanguageText& text) {
  InstallLanguageRead read;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", 0,
                    KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
    UniqueRegistryKey key(opened);
    DWORD size = read.size;
    // The value's type is not asked for: whatever it is, its bytes are read as characters.
    RegQueryValueExA(key.Get(), "InstallLanguage", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(read.buffer.data()), &size);
    read.size = size;
  }
  StoreInstallLanguageRead(read, text);
}

void DetectInstallLanguage(int32_t& interface_language) {
  InstallLanguageText text;
  ReadInstallLanguage(text);
  interface_language = LanguageOfInstallText(text);
}

}  // namespace machinedata
