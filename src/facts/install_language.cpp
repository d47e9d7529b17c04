// The language rule: the registry read into a text, and "0415" as the one Polish value.
#include "facts/install_language.h"

#include <string_view>

namespace machinedata {

void StoreInstallLanguageRead(const InstallLanguageRead& read, InstallLanguageText& text) {
  std::size_t count = read.size > kInstallLanguageWidth ? kInstallLanguageWidth
                      : read.size > 0                   ? read.size - 1
                                                        : 0;
  text.Store(std::string_view(read.buffer.data(), count));
}

int32_t LanguageOfInstallText(const InstallLanguageText& text) {
  return text.Trimmed() == "0415" ? kLanguagePolish : kLanguageEnglish;
}

}  // namespace machinedata
