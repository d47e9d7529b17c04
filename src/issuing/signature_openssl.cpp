// Signing and verifying with OpenSSL: the vendor's key files, issuing, and the native verifier.
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "issuing/licence_text_writer.h"
#include "issuing/public_key_text.h"
#include "issuing/signature_openssl.h"
#include "issuing/vendor_key.h"
#include "kit/enum_words.h"

namespace machinedata {
namespace {

// Makes, stores and loads P-256 key pairs, and signs and checks SHA-256 digests with them through
// OpenSSL. A SigningKey is filled by MakeSigningKey or LoadSigningKey, which also copy out its
// public half; IssueLicenceText then writes the record as bytes, signs their digest and turns both
// into text. Signatures travel as 64 raw bytes, r then s, while OpenSSL works with DER, so signing
// and verifying each convert between the two. OpenSSL objects and open files are held by owning
// pointers, which release them on the early returns.
constexpr uint8_t kGroupOrder[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

using Bignum = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)>;
using Bio = std::unique_ptr<BIO, int (*)(BIO*)>;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// OpenSSL reports the P-256 curve under the name prime256v1; other EC curves and other key types
// are refused.
bool IsP256(EVP_PKEY* key) {
  char group[64];
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                        &length) == 1 &&
         std::string(group, length) == "prime256v1";
}

// Expects the uncompressed point: the byte 0x04, then 32 bytes of x and 32 of y, 65 in all. A
// compressed point fails the length check, and public_key is written only once the checks pass.
bool TakePublicKey(EVP_PKEY* key, PublicKey& public_key) {
  uint8_t point[65];
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                      &length) != 1 ||
      length != sizeof point || point[0] != 0x04) {
    return false;
  }
  for (std::size_t i = 0; i < 64; ++i) public_key.xy[i] = point[1 + i];
  return true;
}

// Only ENOENT counts as absent; a path that cannot be examined, say for lack of permission, is
// treated as taken.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

const char* KeyFileErrorMessage(KeyFileError error) {
  // In the order of KeyFileError.
  constexpr const char* kMessages[] = {
      "no error",
      "the key file exists already; keygen never writes over a key",
      "the key file could not be written",
      "no such key file",
      "the key file could not be read",
      "not a PEM private key file",
      "not an ECDSA P-256 private key",
  };
  // The messages are looked up by position, so a new error needs its text at the matching place in
  // the table.
  static_assert(CoversUpTo(kMessages, KeyFileError::kNotP256));
  return WordOf(kMessages, error);
}

bool MakeSigningKey(SigningKey& key) {
  key.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  return key.key && TakePublicKey(key.key.get(), key.public_key);
}

KeyFileError GenerateKeyFiles(const std::string& name, SigningKey& key) {
  const std::string private_path = name + ".pem", public_path = name + ".pub";
  // Both names are checked before a key is made, so an existing half of a pair stops the call with
  // nothing written.
  if (Exists(private_path) || Exists(public_path)) return KeyFileError::kExists;
  if (!MakeSigningKey(key)) return KeyFileError::kCannotWrite;

  // O_EXCL makes creation fail if the file has appeared since the check above, and mode 0600 keeps
  // the key from other users from the moment it exists.
  const int descriptor = open(private_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (descriptor < 0) return errno == EEXIST ? KeyFileError::kExists : KeyFileError::kCannotWrite;
  fchmod(descriptor, 0600);  // whatever the umask left of it
  File private_file(fdopen(descriptor, "w"), std::fclose);
  if (!private_file) {
    // A failed fdopen does not take over the descriptor, so it has to be closed here.
    close(descriptor);
    return KeyFileError::kCannotWrite;
  }
  // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
  // release() keeps the owning pointer from closing the file a second time.
  if (PEM_write_PrivateKey(private_file.get(), key.key.get(), nullptr, nullptr, 0, nullptr,
                           nullptr) != 1 ||
      std::fclose(private_file.release()) != 0) {
    return KeyFileError::kCannotWrite;
  }
  const std::string pem = WritePublicKeyPem(key.public_key);
  // The "x" refuses an existing file, as O_EXCL does for the private one.
  File public_file(std::fopen(public_path.c_str(), "wx"), std::fclose);
  if (!public_file || std::fwrite(pem.data(), 1, pem.size(), public_file.get()) != pem.size() ||
      std::fclose(public_file.release()) != 0) {
    return KeyFileError::kCannotWrite;
  }
  return KeyFileError::kNone;
}

KeyFileError LoadSigningKey(const std::string& path, SigningKey& key, bool& others_can_read) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? KeyFileError::kMissing : KeyFileError::kCannotRead;
  }
  // Set if group or others hold any permission bit: 0600 gives false, 0640 true. It is only
  // reported; loading goes on either way.
  others_can_read = (status.st_mode & 077) != 0;
  Bio file(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!file) return KeyFileError::kCannotRead;
  key.key.reset(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key.key) return KeyFileError::kMalformed;
  // By now the key has been replaced, so its contents count only when the result is kNone.
  if (!IsP256(key.key.get()) || !TakePublicKey(key.key.get(), key.public_key)) {
    return KeyFileError::kNotP256;
  }
  return KeyFileError::kNone;
}

bool SignDigest(const SigningKey& key, const Sha256Digest& digest,
                uint8_t (&signature)[kSignatureSize]) {
  KeyContext context(EVP_PKEY_CTX_new(key.key.get(), nullptr), EVP_PKEY_CTX_free);
  // Large enough for a P-256 signature in DER: two integers of up to 33 bytes with 2 header bytes
  // each, plus 2 for the sequence, make 72.
  uint8_t der[80];
  std::size_t der_size = sizeof der;
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(context.get(), der, &der_size, digest.data(), digest.size()) != 1) {
    return false;
  }
  const uint8_t* read = der;
  EcdsaSignature parsed(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(der_size)), ECDSA_SIG_free);
  if (!parsed) return false;
  const BIGNUM* r = ECDSA_SIG_get0_r(parsed.get());
  const BIGNUM* s = ECDSA_SIG_get0_s(parsed.get());
  // Pads r and s with leading zeros to exactly 32 bytes, as the raw form has fixed positions; r
  // and s still belong to parsed.
  if (BN_bn2binpad(r, signature, 32) != 32 || BN_bn2binpad(s, signature + 32, 32) != 32) {
    return false;
  }
  if (!IsLowS(signature)) {
    // (r, n - s) is the same signature's other form; issue only the low one.
    Bignum order(BN_bin2bn(kGroupOrder, sizeof kGroupOrder, nullptr), BN_free);
    // Only the second half of the signature is rewritten; r stays as it is. An s of n - 5, for
    // instance, becomes 5.
    Bignum low(BN_new(), BN_free);
    if (!order || !low || BN_sub(low.get(), order.get(), s) != 1 ||
        BN_bn2binpad(low.get(), signature + 32, 32) != 32) {
      return false;
    }
  }
  return true;
}

bool VerifyP256SignatureWithOpenSsl(const Sha256Digest& digest,
                                    const uint8_t (&signature)[kSignatureSize],
                                    const PublicKey& key) {
  uint8_t key_info[kPublicKeyInfoSize];
  WritePublicKeyInfo(key, key_info);
  const uint8_t* read = key_info;
  // The raw key is wrapped as DER public key info so that OpenSSL can decode it; a key it cannot
  // decode makes the result false.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> public_key(
      d2i_PUBKEY(nullptr, &read, sizeof key_info), EVP_PKEY_free);
  EcdsaSignature parsed(ECDSA_SIG_new(), ECDSA_SIG_free);
  if (!public_key || !parsed) return false;
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  // On success parsed takes ownership of r and s; on failure they are still ours to free, and
  // BN_free accepts null.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  uint8_t der[80];
  uint8_t* write = der;
  // The first call only measures, so the size is checked before anything is written. The second
  // advances write, which is why der itself is passed on below.
  const int der_size = i2d_ECDSA_SIG(parsed.get(), nullptr);
  if (der_size <= 0 || der_size > static_cast<int>(sizeof der)) return false;
  i2d_ECDSA_SIG(parsed.get(), &write);
  KeyContext context(EVP_PKEY_CTX_new(public_key.get(), nullptr), EVP_PKEY_CTX_free);
  // EVP_PKEY_verify returns 0 for a mismatch and may return a negative value on error, so only
  // exactly 1 is accepted.
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(der_size), digest.data(),
                         digest.size()) == 1;
}

std::string IssueLicenceText(LicenceRecord& record, const SigningKey& key) {
  // Set before the payload is written, so that the signed bytes are made from the record with its
  // key id. The caller's record keeps the id even when signing fails and the returned text is
  // empty.
  record.key_id = KeyId(key.public_key);
  uint8_t payload[kMaxPayloadSize];
  const std::size_t payload_size = WritePayload(record, payload);
  uint8_t signature[kSignatureSize];
  if (!SignDigest(key, Sha256Of(payload, payload_size), signature)) return {};
  return WriteLicenceText(payload, payload_size, signature);
}

}  // namespace machinedata
