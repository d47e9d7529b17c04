// Reading and checking the server's TLS certificate and key with OpenSSL.
#include "http/tls_files.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace machinedata::http {
namespace {

// Loads the certificate and the key into memory, parses both as PEM and checks that they belong
// together, stopping at the first failure with a message that names the path. The small deleters
// let unique_ptr release the OpenSSL objects on every return path.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  // Assigned before the check below, so the caller's string is replaced even when an empty file
  // makes the result false.
  content = text.str();
  return static_cast<bool>(file) && !content.empty();
}

bool CheckTlsFiles(const std::string& certificate_path, const std::string& key_path,
                   std::string& error) {
  std::string certificate_text;
  std::string key_text;
  if (!ReadWholeFile(certificate_path, certificate_text)) {
    error = "cannot read the TLS certificate " + certificate_path;
    return false;
  }
  if (!ReadWholeFile(key_path, key_text)) {
    error = "cannot read the TLS key " + key_path;
    return false;
  }
  // A memory BIO reads straight from the string's buffer without copying it. Both strings are
  // declared before the BIOs, so they outlive them, and must not be changed while the BIOs are in
  // use.
  std::unique_ptr<BIO, BioFree> certificate_bio(
      BIO_new_mem_buf(certificate_text.data(), static_cast<int>(certificate_text.size())));
  std::unique_ptr<BIO, BioFree> key_bio(
      BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
  std::unique_ptr<X509, X509Free> certificate(
      PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  // A failed parse leaves a null pointer, so both are tested before the pair is compared.
  if (!certificate) {
    error = "the TLS certificate " + certificate_path + " is not a PEM certificate";
    return false;
  }
  if (!key) {
    error = "the TLS key " + key_path + " is not a PEM private key without a passphrase";
    return false;
  }
  // Compares the public key in the certificate with the private key; 1 means they match.
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    error = "the TLS key " + key_path + " does not belong to the certificate " + certificate_path;
    return false;
  }
  return true;
}

}  // namespace machinedata::http
