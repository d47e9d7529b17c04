// Issuing and checking licences for receipts: the fields read as strictly as the command line reads
// its options, the serial from the operating system's generator.
#include "business/licence_issuing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "issuing/licence_options.h"
#include "issuing/signature_openssl.h"
#include "kit/enum_words.h"

namespace machinedata::serve {
namespace {

// Signing and the store are called from several request threads; issuing is rare.
std::mutex issuing_mutex;

Refusal RefusalOf(LicenceTermError error) {
  // In the order of LicenceTermError; a serial, or the generator's failure, is the issuer's.
  constexpr Refusal kRefusals[] = {Refusal::kNone,
                                   Refusal::kIssueBadProduct,
                                   Refusal::kIssueBadExpiry,
                                   Refusal::kIssueBadFeatures,
                                   Refusal::kIssueBadTolerance,
                                   Refusal::kIssueBadRequired,
                                   Refusal::kIssueFailed,
                                   Refusal::kIssueFailed};
  // Ties the table's extent to the last error. It cannot tell whether two entries are swapped, so
  // a new or moved LicenceTermError needs its refusal put at the same position by hand.
  static_assert(CoversUpTo(kRefusals, LicenceTermError::kNoRandomSerial));
  return ValueOf(kRefusals, error, Refusal::kIssueFailed);
}

}  // namespace

std::string PrivateKeySecret(const SigningKey& key) {
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself and points der at it, so this function has
  // to free it. On failure the size is zero or negative and there is nothing to free.
  const int size = i2d_PrivateKey(key.key.get(), &der);
  if (size <= 0) return {};
  std::string secret(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  // The buffer holds the private key, so it is wiped as well as freed; a plain free would leave
  // the bytes in memory.
  OPENSSL_clear_free(der, static_cast<std::size_t>(size));
  return secret;
}

LicenceFields DefaultLicenceFields(const LicenceSettings& settings, int32_t today) {
  LicenceFields fields;
  fields.product = settings.product;
  // With 0 days the field stays empty, which means no expiry. With today 0 and 30 days it becomes
  // 2000-01-31.
  if (settings.days > 0) fields.expires = FormatDate(today + settings.days).chars;
  fields.tolerance = std::to_string(settings.tolerance);
  return fields;
}

IssueOutcome SignLicence(const LicenceSettings& settings, std::string_view line,
                         const LicenceFields& fields, int32_t today) {
  IssueOutcome outcome;
  const auto refuse = [&outcome](Refusal refusal) {
    outcome.refusal = refusal;
    return outcome;
  };
  // Checked before the fields are looked at, so a server without a key answers kIssueOff whatever
  // was typed, and the key can be dereferenced further down.
  if (!settings.key) return refuse(Refusal::kIssueOff);
  LicenceTerms terms;
  terms.product = TrimmedBlanks(fields.product);
  const std::string_view expires = TrimmedBlanks(fields.expires);
  // A field of blanks only counts as empty: terms.expires is left unset instead of being given an
  // empty date to parse.
  if (!expires.empty()) terms.expires = expires;
  terms.earliest_expiry = today;
  terms.features = fields.features;
  terms.tolerance = TrimmedBlanks(fields.tolerance);
  terms.required = fields.required;
  LicenceRecord record;
  const LicenceTermError term_error = BuildLicenceRecord(terms, line, today, record);
  if (term_error != LicenceTermError::kNone) return refuse(RefusalOf(term_error));

  // Taken only once the terms have been accepted, so a request with a bad field never waits for
  // another one's signing.
  std::lock_guard<std::mutex> lock(issuing_mutex);
  IssuedLicence& licence = outcome.licence;
  licence.text = IssueLicenceText(record, *settings.key);
  // An empty text is how a failed signing shows itself; the licence's other fields are filled only
  // after this check.
  if (licence.text.empty()) return refuse(Refusal::kIssueFailed);
  licence.serial = record.serial;
  licence.product = std::string(record.Product());
  licence.issued = FormatDate(record.issued).chars;
  // A record keeps "never expires" as 0, which as a day number would print as 2000-01-01, so it is
  // turned back into the empty string the form uses.
  licence.expires = record.expires == 0 ? std::string() : FormatDate(record.expires).chars;
  licence.features = record.features;
  licence.tolerance = record.tolerance;
  licence.key_id = record.key_id;
  return outcome;
}

IssueOutcome IssueLicence(ReceiptStore& store, const LicenceSettings& settings,
                          const Receipt& receipt, const LicenceFields& fields, int32_t today) {
  // Asked only when there is a key. Without one the call goes on to SignLicence, so the answer is
  // kIssueOff and not a complaint about the receipt.
  if (settings.key && receipt.readings.size() != 1) {
    IssueOutcome ambiguous;
    ambiguous.refusal = Refusal::kIssueAmbiguous;
    return ambiguous;
  }
  // A receipt without readings gets this far only when there is no key, so the empty line is never
  // signed; the test is there because front() needs an element.
  IssueOutcome outcome = SignLicence(
      settings, receipt.readings.empty() ? "" : receipt.readings.front().line, fields, today);
  if (outcome.refusal != Refusal::kNone) return outcome;
  outcome.licence.receipt_id = receipt.id;
  std::string error;
  // A licence that was signed but not stored is refused. Its text is still in the outcome, so
  // callers have to look at the refusal first.
  if (!store.AddLicence(outcome.licence, error)) outcome.refusal = Refusal::kIssueFailed;
  return outcome;
}

std::vector<CheckedReading> CheckLicenceForReceipt(std::string_view licence, const SigningKey& key,
                                                   const Receipt& receipt, int32_t today) {
  std::vector<CheckedReading> checked;
  for (const Reading& reading : receipt.readings) {
    // Unlike issuing, checking accepts an ambiguous receipt: every reading gets its own result, in
    // the receipt's order, and no readings give an empty list. The empty braces stand for any
    // product.
    checked.push_back(
        {reading.line, CheckLicence(licence, key.public_key, VerifyP256SignatureWithOpenSsl, {},
                                    today, reading.line)});
  }
  return checked;
}

}  // namespace machinedata::serve
