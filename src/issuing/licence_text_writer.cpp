// Writing a licence as its one text: the prefix, then Crockford base32 in dashed groups of five.
#include "issuing/licence_text_writer.h"

namespace machinedata {

std::string WriteLicenceText(const uint8_t* payload, std::size_t payload_size,
                             const uint8_t (&signature)[kSignatureSize]) {
  std::string text = kLicencePrefix;
  uint32_t bits = 0;
  int bit_count = 0;
  std::size_t written = 0;
  auto put = [&](int value) {
    if (written > 0 && written % kLicenceGroupLength == 0) text += '-';
    text += kLicenceAlphabet[value];
    ++written;
  };
  for (std::size_t i = 0; i < payload_size + kSignatureSize; ++i) {
    bits = (bits << 8) | (i < payload_size ? payload[i] : signature[i - payload_size]);
    bit_count += 8;
    while (bit_count >= 5) {
      bit_count -= 5;
      put(static_cast<int>((bits >> bit_count) & 31));
    }
  }
  if (bit_count > 0) put(static_cast<int>((bits << (5 - bit_count)) & 31));
  return text;
}

}  // namespace machinedata
