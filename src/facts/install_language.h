// The interface language, chosen from the Windows installation language.
#pragma once

#include <array>
#include <cstdint>

#include "kit/fixed_text.h"

namespace machinedata {

constexpr int32_t kLanguagePolish = 1;
constexpr int32_t kLanguageEnglish = 2;

// Sets interface_language to kLanguagePolish when the installation language is "0415", else to
// kLanguageEnglish.
void DetectInstallLanguage(int32_t& interface_language);

constexpr std::size_t kInstallLanguageWidth = 256;
using InstallLanguageText = FixedText<kInstallLanguageWidth>;

// Fills text from the registry value InstallLanguage of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\Language; blank when it cannot be read.
void ReadInstallLanguage(InstallLanguageText& text);

// What one registry read left: the buffer, blank before the query, and the size the query reported
// (256 when the key could not be opened and no query was made).
struct InstallLanguageRead {
  InstallLanguageRead() { buffer.fill(kBlank); }

  std::array<char, kInstallLanguageWidth> buffer;
  uint32_t size = kInstallLanguageWidth;
};

// The first size - 1 bytes of the buffer (none when the size is 0, all 256 when it is larger),
// blanks behind: a string value's terminating NUL stays out.
void StoreInstallLanguageRead(const InstallLanguageRead& read, InstallLanguageText& text);

// Polish exactly when the text, without leading and trailing blanks, is "0415".
int32_t LanguageOfInstallText(const InstallLanguageText& text);

}  // namespace machinedata
