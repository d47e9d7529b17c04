// The entitlement pages' values.
#include "render/entitlement_pages.h"

#include "licence/feature_list.h"
#include "page_files.h"
#include "render/receipt_pages.h"

namespace machinedata::serve {
namespace {

std::string ShownState(Language language, const store::Entitlement& entitlement) {
  return std::string(
      PageText(language, entitlement.suspended ? "entitlement.suspended" : "entitlement.active"));
}

std::string ShownDay(Language language, const std::string& date) {
  return date.empty() ? std::string(PageText(language, "licence.never")) : date;
}

// Who released a seat, in the page's language: the customer moving it, the vendor, or the machine
// giving it back.
std::string ShownReleaser(Language language, const std::string& released_by) {
  if (released_by == store::kReleasedByMove)
    return std::string(PageText(language, "entitlement.by_move"));
  if (released_by == store::kReleasedByVendor) {
    return std::string(PageText(language, "entitlement.by_vendor"));
  }
  if (released_by == store::kReleasedByMachine) {
    return std::string(PageText(language, "entitlement.by_machine"));
  }
  return released_by;
}

TemplateValues EntitlementValues(Language language, const store::Entitlement& entitlement) {
  TemplateValues values;
  const std::string features = FeatureList(entitlement.features);
  values.Text("id", std::to_string(entitlement.id))
      .Text("product", entitlement.product)
      .Text("seats", std::to_string(entitlement.seats))
      .Text("seats_used", std::to_string(entitlement.seats_used))
      .Text("features", features.empty() ? PageText(language, "licence.no_features") : features)
      .Text("tolerance", std::to_string(entitlement.tolerance))
      .Text("expires", ShownDay(language, entitlement.expires))
      .Text("lifetime", std::to_string(entitlement.lifetime_days))
      .Text("moves", std::to_string(entitlement.moves_per_year))
      .Text("reference", entitlement.reference)
      .Text("created", entitlement.created)
      .Text("state", ShownState(language, entitlement))
      .Flag("suspended", entitlement.suspended);
  return values;
}

std::vector<TemplateValues> ActivationItems(Language language, const ActivationPage& page) {
  std::vector<TemplateValues> items;
  for (const store::Activation& activation : page.activations) {
    TemplateValues& item = items.emplace_back();
    item.Text("number",
              activation.seat_number == 0 ? std::string() : std::to_string(activation.seat_number))
        .Text("activation", std::to_string(activation.id))
        .Text("activated", activation.activated_at)
        .Text("receipt", std::to_string(activation.receipt_id))
        .Text("serial", std::to_string(activation.licence.serial))
        .Text("licence_expires", ShownDay(language, activation.licence.expires))
        .Text("released", activation.released_at.empty()
                              ? std::string()
                              : activation.released_at + " (" +
                                    ShownReleaser(language, activation.released_by) + ")")
        .Flag("may_have_drifted", activation.may_have_drifted);
  }
  return items;
}

std::string ListLink(Language language, std::string_view reference, int page) {
  std::string link = "/vendor/entitlements?lang=" + std::string(LanguageCode(language));
  if (!reference.empty()) link += "&reference=" + QueryValue(reference);
  return link + "&page=" + std::to_string(page);
}

}  // namespace

std::string RenderVendorEntitlementsPage(Language language, std::string_view reference,
                                         const std::vector<store::Entitlement>& entitlements,
                                         int page, int pages) {
  std::vector<TemplateValues> rows;
  for (const store::Entitlement& entitlement : entitlements) {
    rows.push_back(EntitlementValues(language, entitlement));
  }
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("reference", reference)
      .Text("query", reference.empty() ? std::string() : "reference=" + QueryValue(reference))
      .Flag("any", !entitlements.empty())
      .List("entitlements", std::move(rows))
      .Text("page", std::to_string(page))
      .Text("pages", std::to_string(pages))
      .Text("newer", page > 1 ? ListLink(language, reference, page - 1) : std::string())
      .Text("older", page < pages ? ListLink(language, reference, page + 1) : std::string());
  return Page(language, PageText(language, "entitlement.list_title"),
              RenderTemplate(page_files::kVendorEntitlementsHtml, language, values));
}

std::string RenderVendorEntitlementPage(Language language, const store::Entitlement& entitlement,
                                        const ActivationPage& activations, std::string_view token,
                                        std::string_view new_key) {
  TemplateValues values = EntitlementValues(language, entitlement);
  const auto link = [&](int page) {
    return "/vendor/entitlements/" + std::to_string(entitlement.id) +
           "?lang=" + std::string(LanguageCode(language)) + "&page=" + std::to_string(page);
  };
  values.Text("lang", LanguageCode(language))
      .Text("token", token)
      .Text("new_key", new_key)
      .Flag("any_activation", !activations.activations.empty())
      .List("activations", ActivationItems(language, activations))
      .Flag("paged", activations.Pages() > 1)
      .Text("page", std::to_string(activations.page))
      .Text("pages", std::to_string(activations.Pages()))
      .Text("earlier", activations.page > 1 ? link(activations.page - 1) : std::string())
      .Text("later",
            activations.page < activations.Pages() ? link(activations.page + 1) : std::string());
  return Page(language, PageText(language, "entitlement.title"),
              RenderTemplate(page_files::kVendorEntitlementHtml, language, values));
}

}  // namespace machinedata::serve
