// The bodies of API requests: a pasted text, the text itself (text/plain) or a JSON object
// {"text": ..., "reference": ...}; and the fields of a licence to issue.
#pragma once

#include <optional>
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

// The fields of an activation as text: the key, the pasted text, and the seat to move.
struct ActivationFields {
  std::string key;
  std::string text;
  std::string move;  // digits; empty: none
};

// Reads {"key": "...", "text": "...", "move": 3}, "move" optional and no other member. False with
// the reason when the body is not such an object.
bool ParseJsonActivationRequest(std::string_view body, ActivationFields& fields,
                                std::string& error);

// An entitlement's fields as the vendor's API or command line gives them, as text; each one
// unset when it is not given. expires: empty for none.
struct EntitlementFields {
  std::optional<std::string> product;
  std::optional<std::string> seats;
  std::optional<std::string> features;
  std::optional<std::string> tolerance;
  std::optional<std::string> expires;
  std::optional<std::string> lifetime;
  std::optional<std::string> moves;
  std::optional<std::string> reference;
  std::optional<bool> suspended;
  bool new_key = false;
};

// Reads an object with any of "product", "reference", "seats", "features" (an array of numbers),
// "tolerance", "expires" (a date or null), "lifetime", "moves", "suspended" and "new_key", and no
// other member; numbers are taken as their digits and checked when they are applied. False with
// the reason when the body is not such an object.
bool ParseJsonEntitlementRequest(std::string_view body, EntitlementFields& fields,
                                 std::string& error);

// A reference as a person typed it: surrounding blanks removed. False when it is not UTF-8, holds a
// control character, a line or paragraph separator or a character that turns the direction of the
// text, or is longer than 100 characters.
bool NormalizeReference(std::string& reference);

constexpr std::size_t kMaxReferenceCharacters = 100;

}  // namespace machinedata::serve
