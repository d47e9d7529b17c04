// The paste line: the machine line compressed, with thirteen byte values escaped, framed with "#".
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/fixed_text.h"
#include "line/machine_record.h"

namespace machinedata {

constexpr std::size_t kPasteLineWidth = 220;

using PasteBuffer = FixedText<kPasteLineWidth>;

struct PasteLine {
  PasteBuffer buffer;
  int32_t length = 0;

  // The characters the dialog shows and copies: the first `length` of the buffer.
  std::string_view Text() const;
};

struct MarkerEscape {
  unsigned char byte_value;
  char marker;
};

// The escape table in the order its passes run; each byte becomes its marker written three times.
extern const MarkerEscape kMarkerEscapes[13];

// One escape pass over the first `length` characters of the buffer. `length` becomes the number of
// characters produced; at most the buffer's 220 are kept.
void ExpandMarkerByte(PasteBuffer& buffer, int32_t& length, int byte_value, char marker);

// Compresses, escapes and frames the machine line. A text that would not fit the 220 characters
// with its frame becomes "##", as a failed compression does: a cut stream could never be read back.
void EncodePasteLine(const MachineLine& machine_line, PasteLine& paste_line);

}  // namespace machinedata
