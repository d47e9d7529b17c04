// The public key written out: as a PEM file and as a C array (the vendor's side).
#include "licence/public_key.h"
#include "licence/public_key_constants.h"

namespace machinedata {

// Turns a public key into the two texts in which it leaves the program. The PEM path has
// WritePublicKeyInfo build the 91 DER bytes, encodes them as Base64 here, and breaks the result
// into lines between the PEM markers. The C path skips DER and prints the 64 bytes of X and Y
// directly. Both end their text with a newline.
std::string WritePublicKeyPem(const PublicKey& key) {
  uint8_t der[kPublicKeyInfoSize];
  WritePublicKeyInfo(key, der);
  std::string base64;
  for (std::size_t i = 0; i < sizeof der; i += 3) {
    // Bytes past the end count as zero, so the last group, which holds only der[90], still fills
    // 24 bits.
    const uint32_t chunk = uint32_t{der[i]} << 16 | (i + 1 < sizeof der ? der[i + 1] << 8 : 0) |
                           (i + 2 < sizeof der ? der[i + 2] : 0);
    for (int j = 0; j < 4; ++j) {
      // At i = 90 only j = 0 and 1 pass the test (90 and 91 <= 91), which gives two characters and
      // two "=".
      base64 += i + j <= sizeof der ? kBase64[(chunk >> (18 - 6 * j)) & 63] : '=';
    }
  }
  std::string pem = std::string(kPemBegin) + "\n";
  // The 124 characters make one line of 64 and one of 60; substr stops at the end by itself.
  for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + kPemEnd + "\n";
}

std::string PublicKeyAsC(const PublicKey& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "static const unsigned char kLicencePublicKey[64] = {";
  for (std::size_t i = 0; i < 64; ++i) {
    // A new line starts before bytes 0, 8, 16 and so on, giving eight rows of eight.
    text += i % 8 == 0 ? "\n    " : " ";
    text += "0x";
    text += kHex[key.xy[i] >> 4];
    text += kHex[key.xy[i] & 15];
    text += ",";
  }
  return text + "\n};\n";
}

}  // namespace machinedata
