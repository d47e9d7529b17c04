// Random bits from getrandom(2).
#include "business/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "line/hex.h"

namespace machinedata::serve {

bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // getrandom may deliver fewer bytes than asked, so the loop moves on by what it got until
  // nothing is left.
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      // A signal interrupted the call before any byte came, so it is simply tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string RandomHex(std::size_t size) {
  std::string bits(size, '\0');
  // The bits are encoded only after the whole buffer was filled.
  return RandomBytes(bits.data(), size)
             ? EncodeHex(reinterpret_cast<const uint8_t*>(bits.data()), size, HexCase::kLower)
             : std::string();
}

}  // namespace machinedata::serve
