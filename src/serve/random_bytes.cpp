// Random bits from getrandom(2).
#include "serve/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace machinedata::serve {

namespace {

// Writes two digits for each byte, high half first: 0x4F becomes "4f".
std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

}  // namespace

bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
  // written. On failure the buffer may be partly filled.
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      // A signal interrupted the call before any bytes came, so it is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The result has twice size characters, or none on failure, which callers must check.
std::string RandomHex(std::size_t size) {
  std::string bits(size, '\0');
  return RandomBytes(bits.data(), size)
             ? Hex(reinterpret_cast<const unsigned char*>(bits.data()), size)
             : std::string();
}

}  // namespace machinedata::serve
