// The one interface between the licence check and the platform's cryptography: verifying an ECDSA
// P-256 signature of a SHA-256 digest (OpenSSL on Linux, CNG on Windows).
#pragma once

#include <cstdint>

#include "licence/licence_record.h"
#include "licence/public_key.h"
#include "licence/sha256.h"

namespace machinedata {

// True when s is at most half the group order: the one form of a signature that issuers write.
bool IsLowS(const uint8_t (&signature)[kSignatureSize]);

// True when `signature` (r then s, 32 bytes each) is a valid signature of `digest` under `key`.
bool VerifyP256Signature(const Sha256Digest& digest, const uint8_t (&signature)[kSignatureSize],
                         const PublicKey& key);

}  // namespace machinedata
