// One-call zlib compression behind the kit's error channel.
#include "kit/compression.h"

#include <zlib.h>

#include "kit/kit_errors.h"

namespace machinedata {

// Checks both lengths, lets zlib compress straight into the caller's buffer and reports the
// outcome through destination_length. Negative lengths are refused first, because the casts to
// zlib's unsigned types would turn them into huge sizes.
void WCompress(const char* source, char* destination, const int32_t& source_length,
               int32_t& destination_length) {
  if (source_length < 0 || destination_length < 0) {
    destination_length = 0;
    RecordKitError(kKitErrorCompressFailed, "WCompress");
    return;
  }
  // A separate variable is needed because zlib's length type may be wider than int32_t.
  uLongf written = static_cast<uLongf>(destination_length);
  int result = compress(reinterpret_cast<Bytef*>(destination), &written,
                        reinterpret_cast<const Bytef*>(source), static_cast<uLong>(source_length));
  if (result != Z_OK) {
    destination_length = 0;
    RecordKitError(kKitErrorCompressFailed, "WCompress");
    return;
  }
  destination_length = static_cast<int32_t>(written);
}

}  // namespace machinedata
