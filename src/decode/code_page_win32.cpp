// Code-page tables from Windows' own conversion, as the clipboard converts CF_TEXT.
#include <windows.h>

#include "decode/code_page.h"

namespace machinedata {

// Fills the table by asking Windows to convert each byte value by itself. Unknown code pages and
// those with characters of more than one byte are turned away before the table is touched.
CodePageStatus ReadCodePage(int code_page, CodePageTable& table) {
  CPINFO info;
  if (code_page <= 0 || !IsValidCodePage(static_cast<UINT>(code_page)) ||
      !GetCPInfo(static_cast<UINT>(code_page), &info)) {
    return CodePageStatus::kUnknown;
  }
  if (info.MaxCharSize != 1) return CodePageStatus::kNotSingleByte;
  for (int value = 0; value < 256; ++value) {
    char in = static_cast<char>(value);
    wchar_t out[2] = {};
    // With room for two units, a result longer than one unit is told apart from a single
    // character.
    int written = MultiByteToWideChar(static_cast<UINT>(code_page), 0, &in, 1, out, 2);
    table[value] = written == 1 ? static_cast<char32_t>(out[0]) : kNoCharacter;
  }
  return CodePageStatus::kRead;
}

}  // namespace machinedata
