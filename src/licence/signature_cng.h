// The licence verifier of Windows programs: Windows' own CNG (bcrypt.dll), in Windows builds only.
#pragma once

#include "licence/signature_verifier.h"

namespace machinedata {

// A SignatureVerifier.
bool VerifyP256SignatureWithCng(const Sha256Digest& digest,
                                const uint8_t (&signature)[kSignatureSize], const PublicKey& key);

}  // namespace machinedata
