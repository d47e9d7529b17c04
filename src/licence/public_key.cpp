// Public keys as PEM texts (SubjectPublicKeyInfo of a named P-256 key) and as C arrays.
#include "licence/public_key.h"

#include "licence/sha256.h"

namespace machinedata {
namespace {

// SubjectPublicKeyInfo up to the point: SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 },
// BIT STRING { 04 (uncompressed) ...
constexpr uint8_t kKeyInfoHead[27] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                      0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                      0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr char kBegin[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kEnd[] = "-----END PUBLIC KEY-----";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  const std::size_t begin = pem.find(kBegin);
  if (begin == std::string_view::npos) return false;
  const std::size_t body = begin + sizeof kBegin - 1;
  const std::size_t end = pem.find(kEnd, body);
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

std::string WritePublicKeyPem(const PublicKey& key) {
  uint8_t der[kPublicKeyInfoSize];
  WritePublicKeyInfo(key, der);
  std::string base64;
  for (std::size_t i = 0; i < sizeof der; i += 3) {
    const uint32_t chunk = uint32_t{der[i]} << 16 | (i + 1 < sizeof der ? der[i + 1] << 8 : 0) |
                           (i + 2 < sizeof der ? der[i + 2] : 0);
    for (int j = 0; j < 4; ++j) {
      base64 += i + j <= sizeof der ? kBase64[(chunk >> (18 - 6 * j)) & 63] : '=';
    }
  }
  std::string pem = std::string(kBegin) + "\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + kEnd + "\n";
}

std::string PublicKeyAsC(const PublicKey& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "static const unsigned char kLicencePublicKey[64] = {";
  for (std::size_t i = 0; i < 64; ++i) {
    text += i % 8 == 0 ? "\n    " : " ";
    text += "0x";
    text += kHex[key.xy[i] >> 4];
    text += kHex[key.xy[i] & 15];
    text += ",";
  }
  return text + "\n};\n";
}

}  // namespace machinedata
