// The native licence verifier: OpenSSL's, for the tools and tests that check licences on Linux.
#pragma once

#include "licence/signature_verifier.h"

namespace machinedata {

// A SignatureVerifier.
bool VerifyP256SignatureWithOpenSsl(const Sha256Digest& digest,
                                    const uint8_t (&signature)[kSignatureSize],
                                    const PublicKey& key);

}  // namespace machinedata
