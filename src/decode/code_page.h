// Windows ANSI code pages as the clipboard uses them: the character each byte value becomes.
#pragma once

#include <array>

namespace machinedata {

// A byte value that the code page gives no character for.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The Unicode character of each byte value 0 to 255, or kNoCharacter.
using CodePageTable = std::array<char32_t, 256>;

enum class CodePageStatus {
  kRead,
  kUnknown,        // the platform has no such code page
  kNotSingleByte,  // a code page with lead bytes: one byte is not always one character
};

// Reads the table from the platform's code-page library: glibc's iconv natively,
// MultiByteToWideChar on Windows. Both give a byte that the code page leaves undefined in 0x80 to
// 0x9F as the C1 control character of the same value, as Windows does when it converts CF_TEXT.
CodePageStatus ReadCodePage(int code_page, CodePageTable& table);

}  // namespace machinedata
