// Licences on the website: the vendor's settings, a licence issued for a receipt from the form's or
// the API's fields, and a pasted licence checked against a receipt's facts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "business/refusal.h"
#include "issuing/vendor_key.h"
#include "licence/licence_check.h"
#include "licence/today.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

using store::IssuedLicence;
using store::Receipt;
using store::ReceiptStore;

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

// How the server issues; without a key it does not.
struct LicenceSettings {
  std::shared_ptr<const SigningKey> key;
  std::string product;  // the form's default product; may be empty
  int days = 0;         // the form's default expiry, days from today; 0: never expires
  int tolerance = 1;    // the form's default tolerance
};

// The form's fields before the vendor has changed anything.
LicenceFields DefaultLicenceFields(const LicenceSettings& settings, int32_t today);

struct IssueOutcome {
  Refusal refusal = Refusal::kNone;
  IssuedLicence licence;  // kNone: the licence stored
};

// A licence for the machine line from the fields, with a random serial, signed with the key; not
// stored, its receipt not set. today: days since 2000-01-01.
IssueOutcome SignLicence(const LicenceSettings& settings, std::string_view line,
                         const LicenceFields& fields, int32_t today);

// Issues a licence for the receipt's machine line with a random serial, signed with the key, and
// stores it. today: days since 2000-01-01.
IssueOutcome IssueLicence(ReceiptStore& store, const LicenceSettings& settings,
                          const Receipt& receipt, const LicenceFields& fields, int32_t today);

// The licence checked against each of the receipt's readings, with the public key of the server's
// private key, any product, and today's date: as `pasteline licence check --line` checks it.
std::vector<CheckedReading> CheckLicenceForReceipt(std::string_view licence, const SigningKey& key,
                                                   const Receipt& receipt, int32_t today);

// The private key's own bytes (DER), a secret every server issuing with it shares; empty on a
// library failure.
std::string PrivateKeySecret(const SigningKey& key);

}  // namespace machinedata::serve
