// The bodies of API requests: a pasted text, the text itself (text/plain) or a JSON object
// {"text": ..., "reference": ...}; and the fields of a licence to issue.
#pragma once

#include <string>
#include <string_view>

#include "serve/licence_issuing.h"

namespace machinedata::serve {

struct TextRequest {
  std::string text;
  std::string reference;
};

// Reads a JSON object whose members are strings; "text" is required, "reference" optional, others
// are ignored. False with the reason when the body is not such an object.
bool ParseJsonTextRequest(std::string_view body, TextRequest& request, std::string& error);

// Reads {"product": "...", "expires": "YYYY-MM-DD" or null, "features": [0, 1], "tolerance": 1}
// over the fields it is given (the server's defaults): each member optional, no other member.
// Numbers are taken as their digits; the values are checked when the licence is issued. False with
// the reason when the body is not such an object.
bool ParseJsonLicenceRequest(std::string_view body, LicenceFields& fields, std::string& error);

// A reference as a person typed it: surrounding blanks removed. False when it is not UTF-8, holds a
// control character, a line or paragraph separator or a character that turns the direction of the
// text, or is longer than 100 characters.
bool NormalizeReference(std::string& reference);

constexpr std::size_t kMaxReferenceCharacters = 100;

}  // namespace machinedata::serve
