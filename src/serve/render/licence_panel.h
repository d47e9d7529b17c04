// What the vendor's receipt page shows of licences: the issue form's fields, the confirmation of a
// second issue, the refusal of an issue, and a pasted licence checked against the receipt.
#pragma once

#include <string>
#include <vector>

#include "licence/licence_check.h"
#include "serve/render/refusals.h"

namespace machinedata::serve {

// The fields of an issue as the form or the API gives them, as text.
struct LicenceFields {
  std::string product;
  std::string expires;   // YYYY-MM-DD, or empty: never expires
  std::string features;  // numbers from 0 to 31 separated by commas, or empty: none
  std::string tolerance;
  std::string required;  // group names separated by commas, or empty: none
};

// A pasted licence checked against one reading of a receipt.
struct CheckedReading {
  std::string line;
  LicenceCheck check;
};

// The licence part of the vendor's receipt page: the issue form (or why there is none), the
// confirmation of a second issue, and the check form with its result.
struct LicencePanel {
  bool issuing = false;    // the server has a key
  std::string form_token;  // the hidden field of the forms
  LicenceFields fields;    // the issue form's values
  bool confirm = false;    // ask before issuing another licence
  Refusal refusal = Refusal::kNone;
  bool checked = false;  // the check form was sent
  std::string checked_licence;
  std::vector<CheckedReading> check;
};

}  // namespace machinedata::serve
