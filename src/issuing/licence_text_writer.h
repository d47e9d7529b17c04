// Writing a licence's one text (the vendor's side; the reader is licence/licence_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "licence/licence_text.h"

namespace machinedata {

// The one text of a licence: the prefix and the payload followed by the signature, upper case.
std::string WriteLicenceText(const uint8_t* payload, std::size_t payload_size,
                             const uint8_t (&signature)[kSignatureSize]);

}  // namespace machinedata
