// The one interface between the licence check and a platform's cryptography: a function verifying
// an ECDSA P-256 signature of a SHA-256 digest. Windows programs pass CNG's (signature_cng.h); the
// native tools pass OpenSSL's, which lives with the vendor's signing in src/issuing.
#pragma once

#include <cstdint>

#include "licence/licence_record.h"
#include "licence/public_key.h"
#include "licence/sha256.h"

namespace machinedata {

// True when `signature` (r then s, 32 bytes each) is a valid signature of `digest` under `key`.
using SignatureVerifier = bool (*)(const Sha256Digest& digest,
                                   const uint8_t (&signature)[kSignatureSize],
                                   const PublicKey& key);

// True when s is at most half the group order: the one form of a signature that issuers write.
bool IsLowS(const uint8_t (&signature)[kSignatureSize]);

}  // namespace machinedata
