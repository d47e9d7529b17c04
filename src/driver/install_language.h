// The interface language, chosen from the Windows installation language.
#pragma once

#include <cstdint>

namespace machinedata {

constexpr int32_t kLanguagePolish = 1;
constexpr int32_t kLanguageEnglish = 2;

// Sets interface_language to kLanguagePolish when the installation language is "0415", else to
// kLanguageEnglish.
void DetectInstallLanguage(int32_t& interface_language);

}  // namespace machinedata
