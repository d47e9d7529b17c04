// The interface language from one registry read of InstallLanguage.
#include "facts/install_language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace machinedata {
namespace {

using namespace std::string_literals;

// What a query leaves when the value holds `value` and reports `size` bytes: the buffer keeps its
// blanks behind the bytes written, and takes no more than its 256.
InstallLanguageRead QueryResult(const std::string& value, uint32_t size) {
  InstallLanguageRead read;
  // The copy is capped at the buffer, but the reported size is stored as given. A 300-character
  // value with size 301 therefore fills all 256 bytes and still reports 301.
  std::memcpy(read.buffer.data(), value.data(), std::min(value.size(), read.buffer.size()));
  read.size = size;
  return read;
}

TEST(InstallLanguage, PolishExactlyForTheValue0415BetweenBlanks) {
  // 4 + 296 makes 300 characters, which with a terminating NUL gives the size of 301 used below.
  const std::string blanks_and_0415 = "0415" + std::string(296, ' ');
  struct Case {
    const char* what;
    InstallLanguageRead read;
    std::string text;  // without trailing blanks
    int32_t language;
  };
  // The text is the first size - 1 bytes, whatever the last byte is: "0415" with size 4 gives
  // "041", and with size 6 one NUL is left behind it. A size above 256 takes the whole buffer, so
  // an x at index 255 counts with size 257 but is dropped with size 256. Size 0 gives an empty
  // text.
  const Case cases[] = {
      {"string 0415", QueryResult("0415\0"s, 5), "0415", kLanguagePolish},
      {"blanks around it", QueryResult("   0415 \0"s, 9), "   0415", kLanguagePolish},
      {"0409", QueryResult("0409\0"s, 5), "0409", kLanguageEnglish},
      {"415", QueryResult("415\0"s, 4), "415", kLanguageEnglish},
      {"00415", QueryResult("00415\0"s, 6), "00415", kLanguageEnglish},
      {"0415x", QueryResult("0415x\0"s, 6), "0415x", kLanguageEnglish},
      {"a tab is no blank", QueryResult("\t0415\0"s, 6), "\t0415", kLanguageEnglish},
      {"no terminating NUL", QueryResult("0415"s, 4), "041", kLanguageEnglish},
      {"a NUL after it", QueryResult("0415\0\0"s, 6), "0415\0"s, kLanguageEnglish},
      {"a 4-byte number", QueryResult("\x15\x04\0\0"s, 4), "\x15\x04\0"s, kLanguageEnglish},
      {"no key", InstallLanguageRead(), "", kLanguageEnglish},
      {"no value", QueryResult("", 256), "", kLanguageEnglish},
      {"size 0", QueryResult("0415\0"s, 0), "", kLanguageEnglish},
      {"over 256 bytes, blanks", QueryResult(blanks_and_0415, 301), "0415", kLanguagePolish},
      {"over 256 bytes, text beyond the buffer",
       QueryResult(blanks_and_0415.substr(0, 256) + "x", 258), "0415", kLanguagePolish},
      {"over 256 bytes, text inside", QueryResult(blanks_and_0415.substr(0, 255) + "x", 257),
       "0415" + std::string(251, ' ') + "x", kLanguageEnglish},
      {"256 bytes, the last one dropped", QueryResult(blanks_and_0415.substr(0, 255) + "x", 256),
       "0415", kLanguagePolish},
  };
  for (const Case& c : cases) {
    // Starts with other text, so a read that yields nothing has to clear it and not merely leave
    // it alone.
    InstallLanguageText text("text from before");
    StoreInstallLanguageRead(c.read, text);
    EXPECT_EQ(TrimTrailingBlanks(text.Chars()), c.text) << c.what;
    // The stored text is compared as characters, not as a number: blanks around 0415 are ignored,
    // but 00415 and 415 are not Polish.
    EXPECT_EQ(LanguageOfInstallText(text), c.language) << c.what;
  }
}

}  // namespace
}  // namespace machinedata
