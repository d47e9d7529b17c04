// The licence check: text, key, signature, product, date, then the machine within its tolerance.
#include "licence/licence_check.h"

#include "kit/enum_words.h"

namespace machinedata {
namespace {

// Half the order of the P-256 group, rounded down.
constexpr uint8_t kHalfOrder[32] = {
    0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xDE, 0x73, 0x7D, 0x56, 0xD3, 0x8B, 0xCF, 0x42, 0x79, 0xDC, 0xE5, 0x61, 0x7E, 0x31, 0x92, 0xA8};

// Counts the set bits among the known groups: 0b0101 gives 2. Bits from kGroupCount upwards are
// ignored.
int CountGroups(unsigned groups) {
  int count = 0;
  for (int group = 0; group < kGroupCount; ++group) count += (groups >> group) & 1;
  return count;
}

// Version 1 has no check of the clock.
bool ClockSetBack(const LicenceRecord& record, int32_t today) {
  // One day of grace: a licence issued on day 9000 passes on day 8999 and is refused on day 8998.
  return record.version != kLicenceFormatVersion1 && today < int32_t{record.issued} - 1;
}

}  // namespace

bool WithinTolerance(unsigned differing_groups, int tolerance, unsigned required_groups) {
  return CountGroups(differing_groups) <= tolerance && (differing_groups & required_groups) == 0;
}

// Compares S, the big-endian second half of the signature, with half the group order; the first
// unequal byte decides, and equality passes. If (r, s) verifies, so does (r, order - s), so
// accepting only the low one leaves a single valid form. An S starting with 0x80 is refused at
// once, as 0x80 is above 0x7F.
bool IsLowS(const uint8_t (&signature)[kSignatureSize]) {
  for (int i = 0; i < 32; ++i) {
    if (signature[32 + i] != kHalfOrder[i]) return signature[32 + i] < kHalfOrder[i];
  }
  return true;
}

// Each verdict's message and key, in the order of LicenceVerdict.
constexpr const char* kVerdictMessages[] = {
    "the licence holds",
    "not a licence",
    "issued under another vendor key",
    "the signature does not match: the licence was changed",
    "the licence is for another product",
    "the licence has expired",
    "the machine differs from the licensed one",
    "the computer's clock is set back",
};
constexpr const char* kVerdictKeys[] = {"holds",           "bad_text",      "other_key",
                                        "bad_signature",   "other_product", "expired",
                                        "machine_differs", "clock_set_back"};
static_assert(CoversUpTo(kVerdictMessages, LicenceVerdict::kClockSetBack) &&
              CoversUpTo(kVerdictKeys, LicenceVerdict::kClockSetBack));

const char* LicenceVerdictMessage(LicenceVerdict verdict) {
  return WordOf(kVerdictMessages, verdict);
}

const char* LicenceVerdictKey(LicenceVerdict verdict) { return WordOf(kVerdictKeys, verdict); }

LicenceCheck CheckLicence(std::string_view text, const PublicKey& key, SignatureVerifier verifier,
                          std::string_view expected_product, int32_t today,
                          std::string_view machine_line) {
  LicenceCheck check;
  LicenceBytes licence;
  check.text_error = ReadLicenceText(text, licence);
  if (check.text_error != LicenceTextError::kNone) {
    check.verdict = LicenceVerdict::kBadText;
    return check;
  }
  check.read = true;
  check.record = licence.record;
  check.differing_groups = DifferingGroups(licence.record, machine_line);
  check.days_left = static_cast<int32_t>(licence.record.expires) - today;

  if (licence.record.key_id != KeyId(key)) {
    check.verdict = LicenceVerdict::kOtherKey;
  } else if (!IsLowS(licence.signature) ||
             !verifier(Sha256Of(licence.payload, licence.payload_size), licence.signature, key)) {
    check.verdict = LicenceVerdict::kBadSignature;
  } else if (!expected_product.empty() && licence.record.Product() != expected_product) {
    check.verdict = LicenceVerdict::kOtherProduct;
  } else if (ClockSetBack(licence.record, today)) {
    check.verdict = LicenceVerdict::kClockSetBack;
  } else if (licence.record.expires != 0 && check.days_left < 0) {
    check.verdict = LicenceVerdict::kExpired;
  } else if (!WithinTolerance(check.differing_groups, licence.record.tolerance,
                              licence.record.required_groups)) {
    check.verdict = LicenceVerdict::kMachineDiffers;
  } else {
    check.verdict = LicenceVerdict::kHolds;
  }
  return check;
}

}  // namespace machinedata
