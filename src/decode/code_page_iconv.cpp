// Code-page tables from glibc's iconv, one byte value at a time.
#include <errno.h>
#include <iconv.h>

#include <string>

#include "decode/code_page.h"

namespace machinedata {
namespace {

// Owns one iconv conversion descriptor.
class IconvHandle {
 public:
  // A failed iconv_open is kept as the value -1, which valid() tests, so the destructor closes
  // only a descriptor that was opened.
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  // A copy would close the same descriptor a second time.
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

CodePageStatus ReadCodePage(int code_page, CodePageTable& table) {
  const std::string name = "CP" + std::to_string(code_page);
  IconvHandle converter("UTF-32LE", name.c_str());
  // Zero and negative numbers are refused whatever iconv makes of the name.
  if (code_page <= 0 || !converter.valid()) return CodePageStatus::kUnknown;
  for (int value = 0; value < 256; ++value) {
    char in = static_cast<char>(value);
    unsigned char out[8] = {};
    char* in_next = &in;
    char* out_next = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    // The call with null buffers returns the descriptor to its initial state, so a byte that
    // failed cannot affect the next one.
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    std::size_t result = iconv(converter.get(), &in_next, &in_left, &out_next, &out_left);
    if (result == static_cast<std::size_t>(-1) && errno == EINVAL) {
      // Entries for lower byte values are already written by now, so the table is complete only
      // with kRead.
      return CodePageStatus::kNotSingleByte;  // a lead byte waiting for its trail byte
    }
    if (result == static_cast<std::size_t>(-1) || sizeof out - out_left != 4) {
      table[value] = (value >= 0x80 && value <= 0x9F) ? static_cast<char32_t>(value) : kNoCharacter;
      continue;
    }
    // UTF-32LE puts the lowest byte first: AC 20 00 00 becomes 0x20AC, the euro sign.
    table[value] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  return CodePageStatus::kRead;
}

}  // namespace machinedata
