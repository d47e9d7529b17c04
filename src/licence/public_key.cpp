// Public keys read from PEM texts (SubjectPublicKeyInfo of a named P-256 key), and their ids.
#include "licence/public_key.h"

#include "licence/public_key_constants.h"
#include "licence/sha256.h"
#include "line/base64.h"

namespace machinedata {

uint16_t KeyId(const PublicKey& key) {
  const Sha256Digest digest = Sha256Of(key.xy, sizeof key.xy);
  return static_cast<uint16_t>(digest[0] << 8 | digest[1]);
}

bool ReadPublicKeyPem(std::string_view pem, PublicKey& key) {
  const std::size_t begin = pem.find(kPemBegin);
  if (begin == std::string_view::npos) return false;
  const std::size_t body = begin + sizeof kPemBegin - 1;
  const std::size_t end = pem.find(kPemEnd, body);
  if (end == std::string_view::npos) return false;

  // The body's Base64, without the line breaks and blanks around its lines; a P-256 key's is 124
  // characters.
  char base64[128];
  std::size_t length = 0;
  for (const char c : pem.substr(body, end - body)) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (length == sizeof base64) return false;
    base64[length++] = c;
  }
  uint8_t der[kPublicKeyInfoSize];
  std::size_t der_size = 0;
  if (!DecodeBase64(std::string_view(base64, length), der, sizeof der, der_size) ||
      der_size != sizeof der) {
    return false;
  }
  for (std::size_t i = 0; i < sizeof kKeyInfoHead; ++i) {
    if (der[i] != kKeyInfoHead[i]) return false;
  }
  for (std::size_t i = 0; i < 64; ++i) key.xy[i] = der[sizeof kKeyInfoHead + i];
  return true;
}

void WritePublicKeyInfo(const PublicKey& key, uint8_t (&der)[kPublicKeyInfoSize]) {
  static_assert(sizeof kKeyInfoHead + 64 == kPublicKeyInfoSize, "head and point fill the info");
  for (std::size_t i = 0; i < sizeof kKeyInfoHead; ++i) der[i] = kKeyInfoHead[i];
  for (std::size_t i = 0; i < 64; ++i) der[sizeof kKeyInfoHead + i] = key.xy[i];
}

}  // namespace machinedata
