// The vendor's entitlements, whether from the API, the vendor's pages or the command line: the
// fields checked and applied, a new entitlement with its key, and changes with a new key.
#pragma once

#include <cstdint>
#include <string>

#include <optional>
#include "store/entitlement_store.h"

namespace machinedata::serve {

using store::Entitlement;

// An entitlement's fields as the vendor's API or command line gives them, as text; each one
// unset when it is not given. expires: empty for none.
struct EntitlementFields {
  std::optional<std::string> product;
  std::optional<std::string> seats;
  std::optional<std::string> features;
  std::optional<std::string> tolerance;
  std::optional<std::string> required_groups;  // group names separated by commas
  std::optional<std::string> expires;
  std::optional<std::string> lifetime;
  std::optional<std::string> moves;
  std::optional<std::string> reference;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_email;
  std::optional<bool> suspended;
  bool new_key = false;
};

// Why fields were refused: the field (its JSON name, empty when none is to blame) and words for
// the vendor (English).
struct EntitlementError {
  std::string field;
  std::string text;
  int seats_in_use = 0;  // set when the seats would be fewer than the machines holding one
};

// The fields given as text, each by its JSON name (the form field's too, and the command line's
// option with "-" for "_"): what the API, the forms and the options fill alike.
struct NamedEntitlementField {
  const char* name;
  std::optional<std::string> EntitlementFields::*field;
};
inline constexpr NamedEntitlementField kEntitlementTextFields[] = {
    {"product", &EntitlementFields::product},
    {"seats", &EntitlementFields::seats},
    {"moves", &EntitlementFields::moves},
    {"lifetime", &EntitlementFields::lifetime},
    {"tolerance", &EntitlementFields::tolerance},
    {"required_groups", &EntitlementFields::required_groups},
    {"features", &EntitlementFields::features},
    {"expires", &EntitlementFields::expires},
    {"reference", &EntitlementFields::reference},
    {"customer_name", &EntitlementFields::customer_name},
    {"customer_email", &EntitlementFields::customer_email},
};

constexpr int kMaxSeats = 100000;
constexpr int kMaxLifetimeDays = 36500;
constexpr int kMaxMovesPerYear = 100000;

// Writes the given fields into the entitlement; false with the field and the reason when one is
// not valid, the entitlement then unchanged.
bool ApplyEntitlementFields(const EntitlementFields& fields, Entitlement& entitlement,
                            EntitlementError& error);

enum class EntitlementChange { kDone, kInvalid, kNotFound, kStoreFailed };

// A new entitlement from the fields (a product required, an expiry not before today; its required
// groups, like its product, reference, tolerance and lifetime, are its own for good) with a new
// key, which only this answer holds; error says why when it is not kDone. client: the address the
// change came from (store::kFromCommandLine for the command line's), as the history keeps it.
EntitlementChange CreateEntitlement(store::ReceiptStore& store, const std::string& client,
                                    const EntitlementFields& fields, Entitlement& created,
                                    std::string& key, EntitlementError& error);

// Changes the entitlement's seats (never below the seats in use), moves, expiry, features and
// suspension, and gives it a new key when asked (key gets it; the old one stops working).
EntitlementChange UpdateEntitlement(store::ReceiptStore& store, const std::string& client,
                                    std::int64_t id, const EntitlementFields& fields,
                                    Entitlement& updated, std::string& key,
                                    EntitlementError& error);

}  // namespace machinedata::serve
