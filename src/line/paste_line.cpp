// Encoding the machine line into the paste line.
#include "line/paste_line.h"

#include "kit/compression.h"
#include "kit/kit_errors.h"

namespace machinedata {

// Turns the machine line into framed text for pasting: it is compressed, each listed byte value is
// replaced by a tripled marker, one table row per pass, and "#" is put at both ends. The buffer
// and its length travel together through these steps, and the length may pass the capacity to
// report an overflow. No marker is itself a listed byte value, so a later pass never expands what
// an earlier one wrote.
const MarkerEscape kMarkerEscapes[13] = {
    {3, '-'},  {7, '#'},  {8, '$'},  {9, '%'}, {10, '&'}, {12, '('}, {13, ')'},
    {14, '*'}, {26, '+'}, {28, ','}, {0, '.'}, {39, '@'}, {11, '?'},
};

// Lengths of zero or less give empty text; a negative one would turn into a huge count in the
// cast.
std::string_view PasteLine::Text() const {
  if (length <= 0) return std::string_view();
  std::size_t count = static_cast<std::size_t>(length);
  return buffer.Chars().substr(0, count);
}

void ExpandMarkerByte(PasteBuffer& buffer, int32_t& length, int byte_value, char marker) {
  PasteBuffer work;
  std::size_t produced = 0;
  auto put = [&](char c) {
    if (produced < PasteBuffer::kCapacity) work[produced] = c;
    // Counts dropped characters too, so the caller can see the overflow. A later pass reads at
    // most 220 but produces at least as many as it reads, so the length stays above the limit.
    ++produced;
  };
  // A negative length is treated as empty and comes out as 0.
  std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (count > PasteBuffer::kCapacity) count = PasteBuffer::kCapacity;
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(buffer[i]) == byte_value) {
      put(marker);
      put(marker);
      put(marker);
    } else {
      put(buffer[i]);
    }
  }
  // Replaced only now, since the loop still reads the old buffer while the output grows faster
  // than the input.
  buffer = work;
  length = static_cast<int32_t>(produced);
}

void EncodePasteLine(const MachineLine& machine_line, PasteLine& paste_line) {
  const int32_t source_length =
      static_cast<int32_t>(TrimTrailingBlanks(machine_line.Chars()).size());
  paste_line.buffer.Clear();
  // Goes into the compression as the room available and is used afterwards as the compressed
  // length.
  paste_line.length = static_cast<int32_t>(kPasteLineWidth);
  WCompress(machine_line.data(), paste_line.buffer.data(), source_length, paste_line.length);
  for (const MarkerEscape& escape : kMarkerEscapes) {
    ExpandMarkerByte(paste_line.buffer, paste_line.length, escape.byte_value, escape.marker);
  }
  // 218 characters are the most that fit: with both "#" they fill all 220.
  if (paste_line.length > static_cast<int32_t>(kPasteLineWidth) - 2) {
    RecordKitError(kKitErrorPasteLineTooLong, "EncodePasteLine");
    paste_line.length = 0;
  }
  const std::size_t escaped_length = static_cast<std::size_t>(paste_line.length);
  paste_line.buffer.StoreJoined("#", paste_line.buffer.Chars().substr(0, escaped_length));
  // Placed by index, not by trimming, so blanks at the end of the stream survive. Three characters
  // put it at index 4 and give a length of 5; none put it at 1, giving "##".
  paste_line.buffer[escaped_length + 1] = '#';
  paste_line.length += 2;
}

}  // namespace machinedata
