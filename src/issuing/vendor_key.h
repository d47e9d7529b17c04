// The vendor's private key: made, stored, loaded, and used to issue licences (OpenSSL, native).
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "licence/licence_record.h"
#include "licence/public_key.h"
#include "licence/sha256.h"

namespace machinedata {

enum class KeyFileError {
  kNone,
  kExists,  // keygen: NAME.pem or NAME.pub is there already
  kCannotWrite,
  kMissing,
  kCannotRead,
  kMalformed,  // not a PEM private key
  kNotP256,    // a private key, but not an ECDSA P-256 one
};

const char* KeyFileErrorMessage(KeyFileError error);

struct SigningKey {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{nullptr, EVP_PKEY_free};
  PublicKey public_key{};
};

// Makes a new P-256 key pair in memory; false on a library failure.
bool MakeSigningKey(SigningKey& key);

// Makes a new P-256 key pair: NAME.pem (the private key, mode 0600) and NAME.pub. Refuses to
// write over either file.
KeyFileError GenerateKeyFiles(const std::string& name, SigningKey& key);

// Loads a private key file; others_can_read tells whether the file's mode lets anyone but its
// owner read it.
KeyFileError LoadSigningKey(const std::string& path, SigningKey& key, bool& others_can_read);

// Signs the digest; the signature is r then s, with s in its low form. False on a library failure.
bool SignDigest(const SigningKey& key, const Sha256Digest& digest,
                uint8_t (&signature)[kSignatureSize]);

// Sets the record's key id and signs it; the licence's one text, or empty on a library failure.
std::string IssueLicenceText(LicenceRecord& record, const SigningKey& key);

}  // namespace machinedata
