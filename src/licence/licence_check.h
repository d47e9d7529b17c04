// Checking a licence text against a public key, a product, a date and a machine line: plain data
// in, a verdict with its reasons out, the same on every platform.
#pragma once

#include <cstdint>
#include <string_view>

#include "licence/licence_text.h"
#include "licence/public_key.h"
#include "licence/signature_verifier.h"

namespace machinedata {

enum class LicenceVerdict {
  kHolds,
  kBadText,         // not a licence; text_error says why
  kOtherKey,        // issued under another vendor key
  kBadSignature,    // changed since it was signed, or signed in a form no issuer writes
  kOtherProduct,    // for another product than the one asked for
  kExpired,         // past its last day
  kMachineDiffers,  // more groups differ than its tolerance allows, or a required one differs
  kClockSetBack,    // version 2: checked more than a day before the day it was issued
};

// A short English reason, and a token for JSON ("holds", "bad_text", "other_key", ...).
const char* LicenceVerdictMessage(LicenceVerdict verdict);
const char* LicenceVerdictKey(LicenceVerdict verdict);

struct LicenceCheck {
  LicenceVerdict verdict = LicenceVerdict::kBadText;
  LicenceTextError text_error = LicenceTextError::kNone;
  // Whatever the verdict, once the text has been read: the record and the groups whose facts
  // differ from the machine's (bit n: group n).
  bool read = false;
  LicenceRecord record;
  unsigned differing_groups = 0;
  // Days from the date of the check to the last day the licence holds (0: it holds today only,
  // below 0: expired); meaningless when the licence never expires.
  int32_t days_left = 0;
};

// Whether a machine whose facts differ from the licensed ones in these groups (bit n: group n) is
// the licensed machine: at most `tolerance` groups differ, and none of the required ones.
bool WithinTolerance(unsigned differing_groups, int tolerance, unsigned required_groups);

// Reads the text and checks it, in this order: the text, the key, the signature (by `verifier`),
// the product (skipped when `expected_product` is empty), the date (`today`: days since
// 2000-01-01; from version 2 on also refused before the issue day minus one, a day's grace for
// time zones), the machine (the machine line whose facts the licence must match within its
// tolerance).
LicenceCheck CheckLicence(std::string_view text, const PublicKey& key, SignatureVerifier verifier,
                          std::string_view expected_product, int32_t today,
                          std::string_view machine_line);

}  // namespace machinedata
