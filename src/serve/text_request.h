// The body of an API request that carries a pasted text: the text itself (text/plain), or a JSON
// object {"text": ..., "reference": ...}.
#pragma once

#include <string>
#include <string_view>

namespace machinedata::serve {

struct TextRequest {
  std::string text;
  std::string reference;
};

// Reads a JSON object whose members are strings; "text" is required, "reference" optional, others
// are ignored. False with the reason when the body is not such an object.
bool ParseJsonTextRequest(std::string_view body, TextRequest& request, std::string& error);

// A reference as a person typed it: surrounding blanks removed. False when it is not UTF-8, holds a
// control character, a line or paragraph separator or a character that turns the direction of the
// text, or is longer than 100 characters.
bool NormalizeReference(std::string& reference);

constexpr std::size_t kMaxReferenceCharacters = 100;

}  // namespace machinedata::serve
