// Base64 (the standard alphabet, "=" padding): key files, HTTP credentials and JSON answers. The
// decoder and the encoder are files of their own, so that a program that reads links no strings.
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

// Reads Base64 into bytes[0..capacity), setting size: the alphabet's characters, then at most two
// "=", which make the text a whole number of four-character groups; bits left over at the end are
// dropped. False (bytes then unspecified) for anything else, blanks included, and for more bytes
// than capacity. Allocates nothing: the licence verifier reads key files with it.
bool DecodeBase64(std::string_view text, uint8_t* bytes, std::size_t capacity, std::size_t& size);

// The same into a string.
inline bool DecodeBase64(std::string_view text, std::string& bytes) {
  bytes.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const bool read = DecodeBase64(text, reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), size);
  bytes.resize(size);
  return read;
}

}  // namespace machinedata
