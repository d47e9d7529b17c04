// What the public key's PEM reader and writer share: the fixed head of a P-256 key's
// SubjectPublicKeyInfo and the PEM lines.
#pragma once

#include <cstdint>

namespace machinedata {

// SubjectPublicKeyInfo up to the point: SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 },
// BIT STRING { 04 (uncompressed) ...
inline constexpr uint8_t kKeyInfoHead[27] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
inline constexpr char kPemBegin[] = "-----BEGIN PUBLIC KEY-----";
inline constexpr char kPemEnd[] = "-----END PUBLIC KEY-----";

}  // namespace machinedata
