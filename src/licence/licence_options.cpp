// The numbers a vendor gives when issuing a licence.
#include "licence/licence_options.h"

#include "licence/licence_record.h"

namespace machinedata {

// Reads typed numbers strictly, refusing signs and other characters. ParseFeatureList cuts its
// text at the commas, trims each piece with TrimmedBlanks and passes it to ParseWholeNumber, then
// gathers the numbers as bits.
bool ParseWholeNumber(std::string_view text, unsigned long maximum, unsigned long& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= maximum;
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool ParseFeatureList(std::string_view text, uint32_t& features) {
  features = 0;
  text = TrimmedBlanks(text);
  if (text.empty()) return true;
  while (true) {
    const std::size_t comma = text.find(',');
    unsigned long number = 0;
    // Without a comma the piece is the whole rest. An empty piece, as in "1,,3" or "1,", fails.
    if (!ParseWholeNumber(TrimmedBlanks(text.substr(0, comma)), kFeatureCount - 1, number)) {
      return false;
    }
    // "1,3" gives 2 + 8 = 10; a repeated number changes nothing. After a failure the mask may be
    // partly filled, so use it only on true.
    features |= 1u << number;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace machinedata
