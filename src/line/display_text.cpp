// Escaping bytes for display.
#include "line/display_text.h"

#include "line/hex.h"

namespace machinedata {

// Makes bytes printable on one line without losing any. Doubling the backslash keeps a literal one
// apart from the start of an escape: a newline byte becomes \x0a, while a backslash followed by
// x0a becomes \\x0a.
std::string EscapeForDisplay(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text.push_back(c);
    } else {
      text += "\\x";
      AppendHex(text, byte, HexCase::kLower);
    }
  }
  return text;
}

}  // namespace machinedata
