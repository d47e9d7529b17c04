// Entitlements' fields read as strictly as the licence's: whole numbers in their ranges, a
// product of printable ASCII, a date, a reference as a person types it.
#include "business/entitlements.h"

#include <cstdlib>

#include "business/activation_key.h"
#include "business/receiving.h"
#include "issuing/licence_options.h"
#include "licence/licence_record.h"

namespace machinedata::serve {
namespace {

// Digits for a number from low to high.
bool ReadNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

bool ApplyNumbers(const EntitlementFields& fields, Entitlement& entitlement, std::string& error) {
  const struct {
    const std::optional<std::string>& text;
    int low;
    int high;
    int& value;
    const char* reason;
  } kNumbers[] = {
      {fields.seats, 1, kMaxSeats, entitlement.seats,
       "the seats must be a number from 1 to 100000"},
      {fields.tolerance, 0, kMaxTolerance, entitlement.tolerance,
       "the tolerance must be a number of groups from 0 to 4"},
      {fields.lifetime, 0, kMaxLifetimeDays, entitlement.lifetime_days,
       "the lifetime must be a number of days from 0 (until the entitlement expires) to 36500"},
      {fields.moves, 0, kMaxMovesPerYear, entitlement.moves_per_year,
       "the moves must be a number from 0 to 100000"},
  };
  for (const auto& number : kNumbers) {
    if (number.text && !ReadNumber(*number.text, number.low, number.high, number.value)) {
      error = number.reason;
      return false;
    }
  }
  return true;
}

bool ApplyTexts(const EntitlementFields& fields, Entitlement& entitlement, std::string& error) {
  LicenceRecord record;
  if (fields.product && !SetProduct(record, *fields.product)) {
    error = "the product must be 1 to 32 printable ASCII characters";
    return false;
  }
  if (fields.product) entitlement.product = *fields.product;
  std::uint32_t features = 0;
  if (fields.features && !ParseFeatureList(*fields.features, features)) {
    error = "the features must be numbers from 0 to 31";
    return false;
  }
  if (fields.features) entitlement.features = features;
  int32_t day = 0;
  if (fields.expires && !fields.expires->empty() && !ParseDate(*fields.expires, day)) {
    error = "the expiry must be a date YYYY-MM-DD, or null for none";
    return false;
  }
  if (fields.expires) entitlement.expires = *fields.expires;
  std::string reference = fields.reference.value_or(entitlement.reference);
  if (!NormalizeReference(reference)) {
    error = "the reference must be at most 100 characters, without line breaks";
    return false;
  }
  entitlement.reference = reference;
  return true;
}

}  // namespace

bool ApplyEntitlementFields(const EntitlementFields& fields, Entitlement& entitlement,
                            std::string& error) {
  Entitlement changed = entitlement;
  if (!ApplyNumbers(fields, changed, error) || !ApplyTexts(fields, changed, error)) return false;
  if (fields.suspended) changed.suspended = *fields.suspended;
  entitlement = changed;
  return true;
}

EntitlementChange CreateEntitlement(store::ReceiptStore& store, const EntitlementFields& fields,
                                    Entitlement& created, std::string& key, std::string& error) {
  created = Entitlement{};
  if (!fields.product) {
    error = "an entitlement needs a product";
    return EntitlementChange::kInvalid;
  }
  if (!ApplyEntitlementFields(fields, created, error)) return EntitlementChange::kInvalid;
  key = NewActivationKey();
  if (key.empty()) {
    error = "no random bits for a key just now";
    return EntitlementChange::kStoreFailed;
  }
  store::EntitlementStore entitlements(store);
  if (!entitlements.Create(created, ActivationKeyHash(key), error)) {
    return EntitlementChange::kStoreFailed;
  }
  return EntitlementChange::kDone;
}

EntitlementChange UpdateEntitlement(store::ReceiptStore& store, std::int64_t id,
                                    const EntitlementFields& fields, Entitlement& updated,
                                    std::string& key, std::string& error) {
  store::EntitlementStore entitlements(store);
  std::optional<Entitlement> found = entitlements.Find(id, error);
  if (!error.empty()) return EntitlementChange::kStoreFailed;
  if (!found) {
    error = "no such entitlement";
    return EntitlementChange::kNotFound;
  }
  if (fields.product || fields.reference || fields.tolerance || fields.lifetime || fields.moves) {
    error = "only the seats, expiry, features, suspension and key of an entitlement change";
    return EntitlementChange::kInvalid;
  }
  if (!ApplyEntitlementFields(fields, *found, error)) return EntitlementChange::kInvalid;
  if (!entitlements.Update(*found, error)) return EntitlementChange::kStoreFailed;
  key.clear();
  if (fields.new_key) {
    key = NewActivationKey();
    if (key.empty() || !entitlements.ReplaceKey(id, ActivationKeyHash(key), error)) {
      return EntitlementChange::kStoreFailed;
    }
  }
  const std::optional<Entitlement> stored = entitlements.Find(id, error);
  if (!stored) {
    if (error.empty()) error = "the entitlement is not there after its change";
    return EntitlementChange::kStoreFailed;
  }
  updated = *stored;
  return EntitlementChange::kDone;
}

}  // namespace machinedata::serve
