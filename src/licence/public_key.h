// The vendor's public key: a P-256 point, read from its PEM file and named by a short id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machinedata {

struct PublicKey {
  uint8_t xy[64];  // X then Y, 32 bytes each, big-endian
};

// The key as DER SubjectPublicKeyInfo, the form key files and libraries take.
constexpr std::size_t kPublicKeyInfoSize = 91;
void WritePublicKeyInfo(const PublicKey& key, uint8_t (&der)[kPublicKeyInfoSize]);

// The key's id in licences: the first two bytes of SHA-256 over X and Y.
uint16_t KeyId(const PublicKey& key);

// Reads a "PUBLIC KEY" PEM text of a P-256 key (what `openssl ec -pubout` writes); false for
// anything else.
bool ReadPublicKeyPem(std::string_view pem, PublicKey& key);

}  // namespace machinedata
