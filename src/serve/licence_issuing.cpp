// Issuing and checking licences for receipts: the fields read as strictly as the command line reads
// its options, the serial from the operating system's generator.
#include "serve/licence_issuing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "issuing/licence_options.h"
#include "issuing/signature_openssl.h"

namespace machinedata::serve {
namespace {

// Signing and the store are called from several request threads; issuing is rare.
std::mutex issuing_mutex;

// Turns form fields into a signed, stored licence and checks given licences against a receipt.
// IssueLicence has BuildLicenceRecord validate the fields, signs the record, copies its values
// into the licence to be stored and reports each failure as an IssueRefusal. RefusalOf maps the
// term errors to those refusals, and the two text functions turn a refusal into a page text key or
// an English message. Serial errors become the general failure, since the form has no serial to
// correct.
IssueRefusal RefusalOf(LicenceTermError error) {
  switch (error) {
    case LicenceTermError::kNone:
      return IssueRefusal::kNone;
    case LicenceTermError::kProduct:
      return IssueRefusal::kBadProduct;
    case LicenceTermError::kExpires:
      return IssueRefusal::kBadExpiry;
    case LicenceTermError::kFeatures:
      return IssueRefusal::kBadFeatures;
    case LicenceTermError::kTolerance:
      return IssueRefusal::kBadTolerance;
    case LicenceTermError::kSerial:
    case LicenceTermError::kNoRandomSerial:
      break;
  }
  return IssueRefusal::kFailed;
}

}  // namespace

std::string PrivateKeySecret(const SigningKey& key) {
  unsigned char* der = nullptr;
  // With a null pointer given, i2d_PrivateKey allocates the buffer itself, and it must be released
  // here. It holds the private key, so it is overwritten as it is freed.
  const int size = i2d_PrivateKey(key.key.get(), &der);
  // A failure gives an empty text, which FormGuard::DeriveKey would take as no secret and keep its
  // random key.
  if (size <= 0) return {};
  std::string secret(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_clear_free(der, static_cast<std::size_t>(size));
  return secret;
}

LicenceFields DefaultLicenceFields(const LicenceSettings& settings, int32_t today) {
  LicenceFields fields;
  fields.product = settings.product;
  // Dates are day numbers, so the lifetime is simply added to today. With days at 0 or below, the
  // expiry field is left unset.
  if (settings.days > 0) fields.expires = FormatDate(today + settings.days).chars;
  fields.tolerance = std::to_string(settings.tolerance);
  return fields;
}

// A new refusal needs a case here and in IssueRefusalMessage; without one it falls to the general
// failure text in both. The switches have no default, so a compiler can warn about the gap.
const char* IssueRefusalKey(IssueRefusal refusal) {
  switch (refusal) {
    case IssueRefusal::kNone:
      return "issue.done";
    case IssueRefusal::kOff:
      return "issue.off";
    case IssueRefusal::kAmbiguous:
      return "issue.ambiguous";
    case IssueRefusal::kBadProduct:
      return "issue.error.product";
    case IssueRefusal::kBadExpiry:
      return "issue.error.expires";
    case IssueRefusal::kBadFeatures:
      return "issue.error.features";
    case IssueRefusal::kBadTolerance:
      return "issue.error.tolerance";
    case IssueRefusal::kFailed:
      break;
  }
  return "issue.error.failed";
}

const char* IssueRefusalMessage(IssueRefusal refusal) {
  switch (refusal) {
    case IssueRefusal::kNone:
      return "issued";
    case IssueRefusal::kOff:
      return "issuing is off: start pasteline serve with --licence-key NAME.pem";
    case IssueRefusal::kAmbiguous:
      return "the receipt's text has several readings: no licence can be bound to one machine";
    case IssueRefusal::kBadProduct:
      return "the product must be 1 to 32 printable ASCII characters";
    case IssueRefusal::kBadExpiry:
      return "the expiry must be a date YYYY-MM-DD from today on, or empty for none";
    case IssueRefusal::kBadFeatures:
      return "the features must be numbers from 0 to 31, separated by commas";
    case IssueRefusal::kBadTolerance:
      return "the tolerance must be a number of groups from 0 to 4";
    case IssueRefusal::kFailed:
      break;
  }
  return "the licence could not be issued just now";
}

IssueOutcome IssueLicence(ReceiptStore& store, const LicenceSettings& settings,
                          const Receipt& receipt, const LicenceFields& fields, int32_t today) {
  IssueOutcome outcome;
  // Each early exit goes through this, which returns a copy of the outcome as it stands. After a
  // failed AddLicence the licence is already filled in, so callers must read the refusal before
  // they use the licence.
  const auto refuse = [&outcome](IssueRefusal refusal) {
    outcome.refusal = refusal;
    return outcome;
  };
  if (!settings.key) return refuse(IssueRefusal::kOff);
  // A licence is bound to one machine line, so a receipt with no reading or with several is turned
  // away before any field is looked at.
  if (receipt.readings.size() != 1) return refuse(IssueRefusal::kAmbiguous);
  LicenceTerms terms;
  terms.product = TrimmedBlanks(fields.product);
  const std::string_view expires = TrimmedBlanks(fields.expires);
  // A blank expiry leaves the term unset, which asks for a licence without an end. A date is held
  // against earliest_expiry, so today is the first day accepted.
  if (!expires.empty()) terms.expires = expires;
  terms.earliest_expiry = today;
  terms.features = fields.features;
  terms.tolerance = TrimmedBlanks(fields.tolerance);
  LicenceRecord record;
  const LicenceTermError term_error =
      BuildLicenceRecord(terms, receipt.readings.front().line, today, record);
  if (term_error != LicenceTermError::kNone) return refuse(RefusalOf(term_error));

  // The lock is taken only after the fields have passed, so refused requests do not wait for it.
  // It is held until the return and thus covers both the signing and the store.
  std::lock_guard<std::mutex> lock(issuing_mutex);
  IssuedLicence& licence = outcome.licence;
  licence.text = IssueLicenceText(record, *settings.key);
  // An empty text is how a failed signing shows; it must not reach the store as a licence.
  if (licence.text.empty()) return refuse(IssueRefusal::kFailed);
  licence.receipt_id = receipt.id;
  licence.serial = record.serial;
  licence.product = std::string(record.Product());
  licence.issued = FormatDate(record.issued).chars;
  // An expiry of 0 in the record means none and is stored as an empty text instead of being
  // formatted as a date.
  licence.expires = record.expires == 0 ? std::string() : FormatDate(record.expires).chars;
  licence.features = record.features;
  licence.tolerance = record.tolerance;
  licence.key_id = record.key_id;
  std::string error;
  if (!store.AddLicence(licence, error)) return refuse(IssueRefusal::kFailed);
  return outcome;
}

std::vector<CheckedReading> CheckLicenceForReceipt(std::string_view licence, const SigningKey& key,
                                                   const Receipt& receipt, int32_t today) {
  std::vector<CheckedReading> checked;
  // Every reading gets its own result, in the receipt's order and with its line beside it, because
  // a licence may fit one reading of an ambiguous text and not another. A receipt without readings
  // gives an empty list.
  for (const Reading& reading : receipt.readings) {
    checked.push_back(
        {reading.line, CheckLicence(licence, key.public_key, VerifyP256SignatureWithOpenSsl, {},
                                    today, reading.line)});
  }
  return checked;
}

}  // namespace machinedata::serve
