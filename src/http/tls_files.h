// The server's TLS files, checked before anything else is touched.
#pragma once

#include <string>

namespace machinedata::http {

// Both files are readable PEM, a certificate and the private key that belongs to it; false with the
// reason.
bool CheckTlsFiles(const std::string& certificate_path, const std::string& key_path,
                   std::string& error);

// The whole file; false when it cannot be read or is empty.
bool ReadWholeFile(const std::string& path, std::string& content);

}  // namespace machinedata::http
