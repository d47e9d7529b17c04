// Public keys read from PEM texts (SubjectPublicKeyInfo of a named P-256 key), and their ids.
#include "licence/public_key.h"

#include "licence/public_key_constants.h"
#include "licence/sha256.h"

namespace machinedata {
namespace {

int Base64Value(char c) {
  for (int value = 0; value < 64; ++value) {
    if (kBase64[value] == c) return value;
  }
  return -1;
}

}  // namespace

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

  uint8_t der[sizeof kKeyInfoHead + 64];
  std::size_t der_size = 0;
  uint32_t bits = 0;
  int bit_count = 0;
  int padding = 0;
  for (std::size_t at = body; at < end; ++at) {
    const char c = pem[at];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding > 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      if (der_size == sizeof der) return false;
      der[der_size++] = static_cast<uint8_t>(bits >> bit_count);
    }
  }
  if (der_size != sizeof der) return false;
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
