// The JSON of entitlements and activations: the vendor's entitlement with its activations, a page
// of them, the customer's licence from /api/activate, a seat given back by /api/deactivate, and the
// seats a refused activation lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/activation_pages.h"
#include "store/entitlement_store.h"

namespace machinedata::serve {

// A page of an entitlement's activations, oldest first, numbered from 1 over them all.
struct ActivationPage {
  std::vector<store::Activation> activations;
  std::int64_t total = 0;  // the activations of the entitlement
  int page = 1;            // from 1
  int page_size = 1;

  int Pages() const {
    return total == 0 ? 1 : static_cast<int>((total + page_size - 1) / page_size);
  }
};

// id, product, seats, seats_used, features, tolerance, required_groups, expires (null: never),
// lifetime, moves, reference, customer_name, customer_email, created, suspended; key when given
// (only the answer that made it); when a page of activations is given, activations and
// activations_total, activations_page and activations_page_size; history when given: its changes
// newest first, each {id, at, kind, field, old, new, seat, address}, and history_older, the address
// of the page of older changes (null: none).
std::string RenderEntitlementJson(const store::Entitlement& entitlement, std::string_view key = {},
                                  const ActivationPage* activations = nullptr,
                                  const store::EntitlementHistoryPage* history = nullptr);

std::string RenderEntitlementListJson(const std::vector<store::Entitlement>& entitlements,
                                      std::int64_t total, int page, int page_size);

// {"licence": {...} (its receipt_code in place of the receipt's id), "private_link": "/r/...",
// "seat": N, "same_seat": ..., "moved": ...}, N the number of the machine's seat within the
// entitlement.
std::string RenderActivatedJson(const store::IssuedLicence& licence, std::string_view receipt_code,
                                std::string_view private_link, std::int64_t seat, bool same_seat,
                                bool moved);

// {"status": 200, "given_back": true, "seat": id}
std::string RenderGivenBackJson(std::int64_t seat);

// The refusal's object with a page of the seats: {"status": 409, "reason": ..., "error": message,
// "seats": [{"seat": id, "activated": ..., "differing_groups": [...]}, ...], "seats_held": n,
// "seats_page": p, "seats_pages": m, "moves_left": n}
std::string RenderSeatsJson(int status, std::string_view reason, std::string_view message,
                            const ActivationOutcome& outcome);

}  // namespace machinedata::serve
