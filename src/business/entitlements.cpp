// Entitlements' fields read as strictly as the licence's: whole numbers in their ranges, a
// product of printable ASCII, a date, a reference as a person types it.
#include "business/entitlements.h"

#include <cstdlib>

#include "business/activation_key.h"
#include "business/receiving.h"
#include "issuing/licence_options.h"
#include "licence/licence_record.h"
#include "licence/today.h"

namespace machinedata::serve {
namespace {

// Digits for a number from low to high.
bool ReadNumber(const std::string& text, int low, int high, int& value) {
  // Nine digits at most keep the value under 2147483647, so atoi cannot overflow an int. A sign, a
  // blank or a decimal point is refused, while leading zeros pass: "007" reads as 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // value is written before the range is checked, so after false it may hold a number out of
  // range. The caller must then drop what it points into, as ApplyEntitlementFields does with its
  // copy.
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

bool Refuse(EntitlementError& error, const char* field, const char* text) {
  error = {field, text};
  return false;
}

bool ApplyNumbers(const EntitlementFields& fields, Entitlement& entitlement,
                  EntitlementError& error) {
  const struct {
    const std::optional<std::string>& text;
    int low;
    int high;
    int& value;
    const char* field;
    const char* reason;
  } kNumbers[] = {
      {fields.seats, 1, kMaxSeats, entitlement.seats, "seats",
       "the seats must be a number from 1 to 100000"},
      {fields.tolerance, 0, kMaxTolerance, entitlement.tolerance, "tolerance",
       "the tolerance must be a number of groups from 0 to 4"},
      {fields.lifetime, 0, kMaxLifetimeDays, entitlement.lifetime_days, "lifetime",
       "the lifetime must be a number of days from 0 (until the entitlement expires) to 36500"},
      {fields.moves, 0, kMaxMovesPerYear, entitlement.moves_per_year, "moves",
       "the moves must be a number from 0 to 100000"},
  };
  for (const auto& number : kNumbers) {
    if (number.text && !ReadNumber(*number.text, number.low, number.high, number.value)) {
      return Refuse(error, number.field, number.reason);
    }
  }
  return true;
}

// An address as a person types one: a name, one "@", a domain with a dot; no blank inside.
bool LooksLikeEmail(const std::string& email) {
  const std::size_t at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos &&
         email.find('.', at + 2) != std::string::npos && email.back() != '.' &&
         email.find(' ') == std::string::npos;
}

bool ApplyCustomer(const EntitlementFields& fields, Entitlement& entitlement,
                   EntitlementError& error) {
  std::string name = fields.customer_name.value_or(entitlement.customer_name);
  if (!NormalizeReference(name)) {
    return Refuse(error, "customer_name",
                  "the customer's name must be at most 100 characters, without line breaks");
  }
  std::string email = fields.customer_email.value_or(entitlement.customer_email);
  if (!NormalizeReference(email) || (!email.empty() && !LooksLikeEmail(email))) {
    return Refuse(error, "customer_email",
                  "the customer's e-mail must be an address such as name@example.com, at most "
                  "100 characters, or empty");
  }
  entitlement.customer_name = name;
  entitlement.customer_email = email;
  return true;
}

bool ApplyTexts(const EntitlementFields& fields, Entitlement& entitlement,
                EntitlementError& error) {
  LicenceRecord record;
  if (fields.product && !SetProduct(record, *fields.product)) {
    return Refuse(error, "product", "the product must be 1 to 32 printable ASCII characters");
  }
  if (fields.product) entitlement.product = *fields.product;
  std::uint32_t features = 0;
  if (fields.features && !ParseFeatureList(*fields.features, features)) {
    return Refuse(error, "features", "the features must be numbers from 0 to 31");
  }
  if (fields.features) entitlement.features = features;
  std::uint8_t required = 0;
  if (fields.required_groups && !ParseGroupList(*fields.required_groups, required)) {
    return Refuse(error, "required_groups",
                  "the required groups must be names from network_adapter, processor, windows "
                  "and drive_c, separated by commas");
  }
  if (fields.required_groups) entitlement.required_groups = required;
  int32_t day = 0;
  if (fields.expires && !fields.expires->empty() && !ParseDate(*fields.expires, day)) {
    return Refuse(error, "expires", "the expiry must be a date YYYY-MM-DD, or null for none");
  }
  if (fields.expires) entitlement.expires = *fields.expires;
  std::string reference = fields.reference.value_or(entitlement.reference);
  if (!NormalizeReference(reference)) {
    return Refuse(error, "reference",
                  HoldsControlCharacter(reference)
                      ? "the reference holds a control character (such as a tab): type it again"
                      : "the reference must be at most 100 characters, without line breaks");
  }
  entitlement.reference = reference;
  return ApplyCustomer(fields, entitlement, error);
}

// An expiry given that is already past: an entitlement made so could never be activated.
bool ExpiresInThePast(const EntitlementFields& fields) {
  int32_t day = 0;
  return fields.expires && ParseDate(*fields.expires, day) && day < TodayInDays();
}

}  // namespace

bool ApplyEntitlementFields(const EntitlementFields& fields, Entitlement& entitlement,
                            EntitlementError& error) {
  Entitlement changed = entitlement;
  if (!ApplyNumbers(fields, changed, error) || !ApplyTexts(fields, changed, error)) return false;
  if (fields.suspended) changed.suspended = *fields.suspended;
  entitlement = changed;
  return true;
}

EntitlementChange CreateEntitlement(store::ReceiptStore& store, const std::string& client,
                                    const EntitlementFields& fields, Entitlement& created,
                                    std::string& key, EntitlementError& error) {
  created = Entitlement{};
  if (!fields.product) {
    Refuse(error, "product", "an entitlement needs a product");
    return EntitlementChange::kInvalid;
  }
  if (!ApplyEntitlementFields(fields, created, error)) return EntitlementChange::kInvalid;
  if (ExpiresInThePast(fields)) {
    Refuse(error, "expires", "the expiry must be today or later (or null for none)");
    return EntitlementChange::kInvalid;
  }
  key = NewActivationKey();
  if (key.empty()) {
    Refuse(error, "", "no random bits for a key just now");
    return EntitlementChange::kStoreFailed;
  }
  store::EntitlementStore entitlements(store, client);
  if (!entitlements.Create(created, ActivationKeyHash(key), error.text)) {
    return EntitlementChange::kStoreFailed;
  }
  return EntitlementChange::kDone;
}

EntitlementChange UpdateEntitlement(store::ReceiptStore& store, const std::string& client,
                                    std::int64_t id, const EntitlementFields& fields,
                                    Entitlement& updated, std::string& key,
                                    EntitlementError& error) {
  store::EntitlementStore entitlements(store, client);
  std::optional<Entitlement> found = entitlements.Find(id, error.text);
  if (!error.text.empty()) return EntitlementChange::kStoreFailed;
  if (!found) {
    Refuse(error, "", "no such entitlement");
    return EntitlementChange::kNotFound;
  }
  const char* fixed = fields.product           ? "product"
                      : fields.reference       ? "reference"
                      : fields.tolerance       ? "tolerance"
                      : fields.required_groups ? "required_groups"
                      : fields.lifetime        ? "lifetime"
                                               : nullptr;
  if (fixed) {
    Refuse(error, fixed,
           "only the seats, moves, expiry, features, suspension and key of an entitlement "
           "change");
    return EntitlementChange::kInvalid;
  }
  if (!ApplyEntitlementFields(fields, *found, error)) return EntitlementChange::kInvalid;
  int seats_in_use = 0;
  if (!entitlements.Update(*found, seats_in_use, error.text)) {
    if (!fields.seats || seats_in_use <= found->seats) return EntitlementChange::kStoreFailed;
    error = {"seats",
             std::to_string(seats_in_use) +
                 " seats are in use: release seats before lowering them below that",
             seats_in_use};
    return EntitlementChange::kInvalid;
  }
  key.clear();
  if (fields.new_key) {
    key = NewActivationKey();
    if (key.empty() || !entitlements.ReplaceKey(id, ActivationKeyHash(key), error.text)) {
      return EntitlementChange::kStoreFailed;
    }
  }
  const std::optional<Entitlement> stored = entitlements.Find(id, error.text);
  if (!stored) {
    if (error.text.empty()) error.text = "the entitlement is not there after its change";
    return EntitlementChange::kStoreFailed;
  }
  updated = *stored;
  return EntitlementChange::kDone;
}

}  // namespace machinedata::serve
