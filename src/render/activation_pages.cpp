// The activation pages' values.
#include "render/activation_pages.h"

#include <algorithm>

#include "licence/licence_record.h"
#include "page_files.h"
#include "render/receipt_pages.h"
#include "render/refusals.h"

namespace machinedata::serve {
namespace {

// Fills the templates of the two activation pages. Each renderer gathers its values in a
// TemplateValues, runs the page's own template over them, and wraps the result in the common page
// under the same title. The form page also lists the seats, with one nested set of values for
// each. This mask has one bit set per group and lets a seat's matching groups be worked out from
// its differing ones.
constexpr unsigned kAllGroups = (1u << kGroupCount) - 1;

std::vector<TemplateValues> SeatItems(Language language, const ActivateForm& form) {
  std::vector<TemplateValues> items;
  for (const SeatView& seat : form.seats) {
    TemplateValues& item = items.emplace_back();
    item.Text("number", std::to_string(seat.seat))
        .Text("activated", seat.activated_at.substr(0, 10))
        .Text("same", GroupsText(language, kAllGroups & ~seat.differing_groups))
        .Text("other", GroupsText(language, seat.differing_groups));
  }
  return items;
}

}  // namespace

int SeatPages(int seats_held) {
  return std::clamp((seats_held + kSeatListPageSize - 1) / kSeatListPageSize, 1, kSeatListPages);
}

std::string RenderActivatePage(Language language, const ActivateForm& form) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("key", form.key)
      .Text("text", form.text)
      .Text("message", form.refusal == Refusal::kNone
                           ? std::string_view()
                           : RefusalText(language, form.refusal, form.error))
      .Flag("activation_off", form.refusal == Refusal::kActivateOff)
      .Flag("seats_listed", !form.seats.empty())
      .List("seats", SeatItems(language, form))
      .Text("earlier_seats", form.seats_page > 1 ? std::to_string(form.seats_page - 1) : "")
      .Text("later_seats",
            form.seats_page < SeatPages(form.seats_held) ? std::to_string(form.seats_page + 1) : "")
      .Flag("can_move", form.moves_left > 0)
      .Flag("lifetime", form.licences_expire)
      .Text("moves_left", std::to_string(form.moves_left));
  return Page(language, PageText(language, "activate.title"),
              RenderTemplate(page_files::kActivateHtml, language, values));
}

std::string RenderActivatedPage(Language language, const store::Receipt& receipt,
                                std::string_view private_link_token, std::int64_t seat,
                                bool same_seat, bool moved) {
  TemplateValues values;
  values.Text("seat", std::to_string(seat))
      .Flag("moved", moved)
      .Flag("same_seat", same_seat)
      .Text("private_link", private_link_token)
      .Markup("content", RenderPrivateLinkContent(language, receipt));
  return Page(language, PageText(language, "activate.title"),
              RenderTemplate(page_files::kActivatedHtml, language, values));
}

}  // namespace machinedata::serve
