// The kit's one-call compression: exactly zlib's compress() at its default level.
#pragma once

#include <cstdint>

namespace machinedata {

// Compresses source_length bytes of source into destination. destination_length holds the
// destination's capacity on entry and the number of bytes written on return; on failure it is 0
// and kKitErrorCompressFailed is recorded.
void WCompress(const char* source, char* destination, const int32_t& source_length,
               int32_t& destination_length);

}  // namespace machinedata
