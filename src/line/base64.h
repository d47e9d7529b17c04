// Base64 (the standard alphabet, "=" padding): key files, HTTP credentials and JSON answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machinedata {

// The bytes in Base64, padded with "=" to a whole number of four-character groups.
std::string EncodeBase64(const uint8_t* bytes, std::size_t count);
inline std::string EncodeBase64(std::string_view bytes) {
  return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Reads Base64: the alphabet's characters, then at most two "=", which make the text a whole
// number of four-character groups; bits left over at the end are dropped. False (bytes then
// unspecified) for anything else, blanks included.
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace machinedata
