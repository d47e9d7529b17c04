// SHA-256, small and allocation-free: the digest that licences are signed over and that binds the
// machine facts, computed the same way on every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machinedata {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Add(const uint8_t* bytes, std::size_t count);
  void Add(std::string_view bytes) {
    Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Ends the message; the object is not used afterwards.
  Sha256Digest Finish();

 private:
  void Compress(const uint8_t* block);

  uint32_t state_[8];
  uint8_t block_[64];
  std::size_t block_used_ = 0;
  uint64_t total_bytes_ = 0;
};

Sha256Digest Sha256Of(const uint8_t* bytes, std::size_t count);

}  // namespace machinedata
