// The vendor's public key written out, for key files and for pasting into a program.
#pragma once

#include <string>

#include "licence/public_key.h"

namespace machinedata {

// The key as a PEM text, as ReadPublicKeyPem reads it.
std::string WritePublicKeyPem(const PublicKey& key);

// The key as a C array to paste into a program.
std::string PublicKeyAsC(const PublicKey& key);

}  // namespace machinedata
