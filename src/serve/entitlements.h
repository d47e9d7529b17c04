// The vendor's entitlements, whether from the API, the vendor's pages or the command line: the
// fields checked and applied, a new entitlement with its key, and changes with a new key.
#pragma once

#include <cstdint>
#include <string>

#include "serve/text_request.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {

using store::Entitlement;

constexpr int kMaxSeats = 100000;
constexpr int kMaxLifetimeDays = 36500;
constexpr int kMaxMovesPerYear = 100000;

// Writes the given fields into the entitlement; false with the reason (for the vendor, English)
// when one is not valid, the entitlement then unchanged.
bool ApplyEntitlementFields(const EntitlementFields& fields, Entitlement& entitlement,
                            std::string& error);

enum class EntitlementChange { kDone, kInvalid, kNotFound, kStoreFailed };

// A new entitlement from the fields (a product required) with a new key, which only this answer
// holds; error says why when it is not kDone.
EntitlementChange CreateEntitlement(store::ReceiptStore& store, const EntitlementFields& fields,
                                    Entitlement& created, std::string& key, std::string& error);

// Changes the entitlement's seats, expiry, features and suspension, and gives it a new key when
// asked (key gets it; the old one stops working).
EntitlementChange UpdateEntitlement(store::ReceiptStore& store, std::int64_t id,
                                    const EntitlementFields& fields, Entitlement& updated,
                                    std::string& key, std::string& error);

}  // namespace machinedata::serve
