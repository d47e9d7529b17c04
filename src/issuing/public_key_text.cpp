// The public key written out: as a PEM file and as a C array (the vendor's side).
#include "issuing/public_key_text.h"

#include "licence/public_key_constants.h"
#include "line/base64.h"
#include "line/hex.h"

namespace machinedata {

std::string WritePublicKeyPem(const PublicKey& key) {
  uint8_t der[kPublicKeyInfoSize];
  WritePublicKeyInfo(key, der);
  const std::string base64 = EncodeBase64(der, sizeof der);
  std::string pem = std::string(kPemBegin) + "\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + kPemEnd + "\n";
}

std::string PublicKeyAsC(const PublicKey& key) {
  std::string text = "static const unsigned char kLicencePublicKey[64] = {";
  for (std::size_t i = 0; i < 64; ++i) {
    text += i % 8 == 0 ? "\n    " : " ";
    text += "0x";
    AppendHex(text, key.xy[i], HexCase::kUpper);
    text += ",";
  }
  return text + "\n};\n";
}

}  // namespace machinedata
