// What the vendor's receipt page shows of licences: the issue form, the confirmation of a second
// issue, the refusal of an issue, and a pasted licence checked against the receipt.
#pragma once

#include <string>
#include <vector>

#include "business/licence_issuing.h"
#include "business/refusal.h"

namespace machinedata::serve {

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
