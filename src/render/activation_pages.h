// The customer's activation pages: the form with what was sent and why it was refused, the seats
// of a key whose seats are all held (with the move form while moves are left), and the activated
// machine's licence as its private link shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "business/activation.h"
#include "render/language.h"
#include "store/receipt_store.h"

namespace machinedata::serve {

// What the activation form shows beside the form itself.
struct ActivateForm {
  std::string_view key;
  std::string_view text;
  Refusal refusal = Refusal::kNone;
  DecodeError error = DecodeError::kNone;
  std::vector<SeatView> seats;  // listed when not empty
  int seats_page = 1;           // the page of the list they are, from 1
  int seats_held = 0;
  int moves_left = 0;
  bool licences_expire = false;
};

std::string RenderActivatePage(Language language, const ActivateForm& form);

// The pages of the seats listed for a full entitlement.
int SeatPages(int seats_held);

// The licence of the activated machine, with its private link and what happened to its seat.
// seat: the number of the machine's seat within the entitlement.
std::string RenderActivatedPage(Language language, const store::Receipt& receipt,
                                std::string_view private_link_token, std::int64_t seat,
                                bool same_seat, bool moved);

}  // namespace machinedata::serve
