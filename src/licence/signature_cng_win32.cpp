// Verifying licence signatures with Windows' own CNG (bcrypt.dll): no library beyond Windows'.
#include <windows.h>
// bcrypt.h takes its types from windows.h.
#include <bcrypt.h>

#include "licence/signature_cng.h"

namespace machinedata {
namespace {

// Checks a P-256 signature of a digest through CNG. Two owning wrappers hold the handles: one
// opens the ECDSA provider, the other imports the public key into it, and each releases its handle
// when it goes out of scope. A failed step leaves a null handle, which the verifying function
// tests before going on. The provider has to be open before the key is imported and to stay open
// while the key is in use.
class AlgorithmProvider {
 public:
  AlgorithmProvider() {
    if (BCryptOpenAlgorithmProvider(&handle_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) {
      handle_ = nullptr;
    }
  }
  ~AlgorithmProvider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle a second time.
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns the key handle made from the 64 bytes of X and Y. It needs an open provider, and get()
// returns null when the import failed.
class ImportedKey {
 public:
  ImportedKey(BCRYPT_ALG_HANDLE algorithm, const PublicKey& key) {
    // BCRYPT_ECCKEY_BLOB, then X and Y.
    struct {
      BCRYPT_ECCKEY_BLOB header;
      UCHAR xy[64];
    } blob;
    blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // The size of one coordinate in bytes, not of the whole point: X and Y take 32 each.
    blob.header.cbKey = 32;
    for (int i = 0; i < 64; ++i) blob.xy[i] = key.xy[i];
    // CNG expects X straight after the header, and the blob is passed with its full size, so
    // padding would break both.
    static_assert(sizeof blob == sizeof(BCRYPT_ECCKEY_BLOB) + 64, "the blob has no padding");
    if (BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle_,
                            reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0) != 0) {
      handle_ = nullptr;
    }
  }
  ~ImportedKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  ImportedKey(const ImportedKey&) = delete;
  ImportedKey& operator=(const ImportedKey&) = delete;
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

// Every failure, whether in opening, importing or verifying, comes back as false, so a caller
// can't tell a bad signature from a missing provider.
bool VerifyP256SignatureWithCng(const Sha256Digest& digest,
                                const uint8_t (&signature)[kSignatureSize], const PublicKey& key) {
  AlgorithmProvider algorithm;
  if (algorithm.get() == nullptr) return false;
  // Declared after the provider, so it is destroyed first: the key handle goes before the provider
  // closes.
  ImportedKey imported(algorithm.get(), key);
  if (imported.get() == nullptr) return false;
  // ECDSA has no padding, hence the null padding info. The casts only satisfy a parameter type
  // without const. Zero is the success status.
  return BCryptVerifySignature(imported.get(), nullptr, const_cast<PUCHAR>(digest.data()),
                               static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature),
                               kSignatureSize, 0) == 0;
}

}  // namespace machinedata
