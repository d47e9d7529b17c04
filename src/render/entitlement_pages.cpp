// The entitlement pages' values.
#include "render/entitlement_pages.h"

#include "decode/machine_line_shape.h"
#include "issuing/licence_options.h"
#include "licence/feature_list.h"
#include "licence/licence_record.h"
#include "page_files.h"
#include "render/activation_chart.h"
#include "render/receipt_pages.h"

namespace machinedata::serve {
namespace {

// The first ten characters of the UTC time are its date, as in "2030-01-31". States and days left
// therefore change at midnight UTC, not at the vendor's local midnight.
std::string Today() { return store::UtcNow().substr(0, 10); }

// The state is worked out afresh for today, and its name completes the key of the page text. A new
// state needs a text under "entitlement." and its name, which the list's state filter looks up as
// well.
std::string ShownState(Language language, const store::Entitlement& entitlement) {
  return std::string(PageText(
      language,
      std::string("entitlement.") + store::StateName(store::StateOf(entitlement, Today()))));
}

// An empty date means no end, for an entitlement and for a licence alike.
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
  // A releaser that matches none of the known ones is shown as it was stored.
  return released_by;
}

// The seat's machine as the receipts show it: adapter address, processor, Windows and drive C:'s
// serial, each fact's meaning when it has one; nothing for a line without the machine line's shape.
std::vector<TemplateValues> MachineItems(Language language, const std::string& line) {
  MachineFacts facts;
  std::string why;
  std::vector<TemplateValues> items;
  // The reason for a failed split is not shown; the empty list just leaves the activation without
  // machine facts.
  if (!SplitMachineLine(line, facts, why)) return items;
  // The order here is the order on the page. Each entry pairs the key of a label with the slot of
  // the fact in the machine line.
  const struct {
    const char* label;
    int slot;
  } shown[] = {{"entitlement.machine_adapter", kSlotHardwareAddress},
               {"entitlement.machine_processor", kSlotProcessorType},
               {"entitlement.machine_windows", kSlotOsVersion},
               {"entitlement.machine_drive", kSlotDriveCSerial}};
  for (const auto& fact : shown) {
    // Slots are numbered from 1 and the facts are indexed from 0, hence the subtraction.
    const std::string& value = facts[fact.slot - 1];
    // The meaning is looked up from the fact itself, before an empty value is replaced by the
    // page's word for none.
    const std::string meaning = FactMeaning(language, fact.slot, value);
    items.emplace_back()
        .Text("label", PageText(language, fact.label))
        .Text("value", value.empty() ? std::string(PageText(language, "fact.none")) : value)
        .Text("meaning", meaning);
  }
  return items;
}

// The licence's days after today, 0 on its last day, negative once it has ended; "never" for one
// without an end.
std::string DaysLeft(Language language, const std::string& expires) {
  std::int32_t last = 0;
  std::int32_t today = 0;
  // Without two dates there is nothing to subtract, so the text for no end is shown. The check for
  // an empty date comes first, which spares the parsing.
  if (expires.empty() || !ParseDate(expires, last) || !ParseDate(Today(), today)) {
    return std::string(PageText(language, "licence.never"));
  }
  // Both dates are day numbers by now. A licence that expires on 2030-03-03 shows 2 on 2030-03-01,
  // 0 on its last day and -1 the day after.
  return std::to_string(last - today);
}

// The values that the list, the entitlement's own page and the customer's page have in common.
// Three templates read these names, so renaming one means changing it in each template that uses
// it.
TemplateValues EntitlementValues(Language language, const store::Entitlement& entitlement) {
  TemplateValues values;
  // Kept in a variable because the choice below between it and the page text yields a view, which
  // needs the string to live on.
  const std::string features = FeatureList(entitlement.features);
  // The e-mail is set twice: as it is for showing, and as email_query encoded by QueryValue for
  // use in a link.
  values.Text("id", std::to_string(entitlement.id))
      .Text("product", entitlement.product)
      .Text("seats", std::to_string(entitlement.seats))
      .Text("seats_used", std::to_string(entitlement.seats_used))
      .Text("features", features.empty() ? PageText(language, "licence.no_features") : features)
      .Text("tolerance", std::to_string(entitlement.tolerance))
      .Text("required_groups_shown", GroupsText(language, entitlement.required_groups))
      .Text("expires", ShownDay(language, entitlement.expires))
      .Text("lifetime", std::to_string(entitlement.lifetime_days))
      .Text("moves", std::to_string(entitlement.moves_per_year))
      .Text("reference", entitlement.reference)
      .Text("customer_name", entitlement.customer_name)
      .Text("customer_email", entitlement.customer_email)
      .Text("created", entitlement.created)
      .Text("email_query", QueryValue(entitlement.customer_email))
      .Text("state", ShownState(language, entitlement))
      .Flag("suspended", entitlement.suspended);
  return values;
}

// The rows of activations for the entitlement's page and the customer's page, in the order given.
// The machine facts are a list nested inside each row.
std::vector<TemplateValues> ActivationItems(Language language,
                                            const std::vector<store::Activation>& activations) {
  std::vector<TemplateValues> items;
  for (const store::Activation& activation : activations) {
    // The reference points into the vector and holds while nothing more is added to it, so each
    // row is finished before the next one is begun.
    TemplateValues& item = items.emplace_back();
    // A seat number of 0 means none and leaves the cell empty. The release shows its time with the
    // releaser in brackets after it, and stays empty while the seat is held, so the releaser is
    // looked up just for released seats.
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
        .Flag("may_have_drifted", activation.may_have_drifted)
        .Text("days_left", DaysLeft(language, activation.licence.expires))
        .List("machine", MachineItems(language, activation.line));
  }
  return items;
}

// A changed field's name in the page's language, by the label its row has above.
std::string ShownField(Language language, const std::string& field) {
  // Pairs the field names that the history stores with the page texts of their labels. A field
  // missing here is still shown, but under its stored name and untranslated.
  for (const auto& [name, key] :
       {std::pair{"seats", "entitlement.seats"}, std::pair{"moves", "entitlement.moves"},
        std::pair{"expires", "licence.expires"}, std::pair{"features", "licence.features"},
        std::pair{"required_groups", "licence.required"},
        std::pair{"customer_name", "entitlement.customer_name"},
        std::pair{"customer_email", "entitlement.customer_email"}}) {
    if (field == name) return std::string(PageText(language, key));
  }
  return field;
}

// A field's value as the history keeps it, shown: groups by their names in the page's language.
std::string ShownValue(Language language, const std::string& field, const std::string& value) {
  std::uint8_t groups = 0;
  // Groups are tried before the check for an empty value, so a list that parses is always worded
  // by GroupsText. One that does not parse falls through and is shown as it was kept.
  if (field == "required_groups" && ParseGroupList(value, groups)) {
    return GroupsText(language, groups);
  }
  // The dash marks an empty value, so that a change from or to nothing is still visible in the
  // row.
  return value.empty() ? "—" : value;
}

// The history's section: its rows newest first, a link to the older ones, and the CSV. A change
// shows its field's old and new value; the entitlement's making, the field it was made with.
void HistoryValues(Language language, const store::Entitlement& entitlement,
                   const store::EntitlementHistoryPage& history, TemplateValues& values) {
  std::vector<TemplateValues> items;
  for (const store::EntitlementEvent& event : history.events) {
    TemplateValues& item = items.emplace_back();
    // The kind of event completes the key of its text, so a new kind needs a page text under
    // "history.". Whether a row counts as a change is decided by its kind and not by its having a
    // field, since other events may name one too. An event from the command line has a marker in
    // place of an address, which is shown as words.
    item.Text("at", event.at)
        .Text("change", PageText(language, "history." + event.kind))
        .Text("field", event.field.empty() ? std::string() : ShownField(language, event.field))
        .Flag("changed", event.kind == store::kEventChanged)
        .Text("old", ShownValue(language, event.field, event.old_value))
        .Text("new", ShownValue(language, event.field, event.new_value))
        .Text("seat", event.seat_number == 0 ? std::string() : std::to_string(event.seat_number))
        .Text("address", event.client_address == store::kFromCommandLine
                             ? PageText(language, "history.command_line")
                             : std::string_view(event.client_address));
  }
  // The flag has to be read before the list is moved away, as the vector can no longer be relied
  // on afterwards. For entitlement 12 and older 340 the link ends in "&history_before=340"; with
  // nothing older it is empty.
  values.Flag("any_history", !items.empty())
      .List("history", std::move(items))
      .Text("history_older", history.older == 0
                                 ? std::string()
                                 : "/vendor/entitlements/" + std::to_string(entitlement.id) +
                                       "?lang=" + std::string(LanguageCode(language)) +
                                       "&history_before=" + std::to_string(history.older));
}

// A form's fields not refused, and no refusal: the values the forms name before any is sent.
void NoRefusal(TemplateValues& values) {
  // Has to run before a refused form is filled in: it clears every flag and the error, and the
  // refusal then sets its own over them. Called afterwards it would wipe the refusal out. A field
  // that can be refused belongs in this list, under the name its error uses.
  for (const char* field :
       {"product", "seats", "moves", "lifetime", "tolerance", "required_groups", "features",
        "expires", "reference", "customer_name", "customer_email"}) {
    values.Flag(std::string("bad_") + field, false);
  }
  values.Text("error", "");
}

// Each field's value as sent, and the flag of the field refused.
void SentValues(const SentEntitlementForm& sent, TemplateValues& values) {
  for (const NamedEntitlementField& known : kEntitlementTextFields) {
    // Each entry of the table holds a form name and a pointer to the member of the fields that
    // belongs to it, so one loop serves them all. A field that was not sent keeps the default set
    // earlier, while one sent empty replaces it with an empty text.
    const std::optional<std::string>& value = sent.fields.*known.field;
    if (value) values.Text(known.name, *value);
  }
  // The name of the refused field completes the flag's name, so a refusal over "seats" sets
  // "bad_seats".
  values.Flag("bad_" + sent.error.field, true);
}

// The filter as a query: "reference=...&q=...&state=...", the parts given.
std::string FilterQuery(const store::EntitlementFilter& filter) {
  std::string query;
  // Skips empty parts and puts "&" only between parts: reference "R7" and text "lab" give
  // "reference=R7&q=lab", and the text alone gives "q=lab". Values are encoded, names are fixed
  // and need no encoding.
  const auto add = [&](const char* name, const std::string& value) {
    if (!value.empty())
      query += (query.empty() ? "" : "&") + std::string(name) + "=" + QueryValue(value);
  };
  add("reference", filter.reference);
  add("q", filter.text);
  // A state with an empty name, such as the choice for any state, adds nothing to the query.
  add("state", store::StateName(filter.state));
  return query;
}

// Keeps the language and the filter while moving between pages; without them the next page would
// show a different list. Page 3 of a search for "lab" ends in "&q=lab&page=3".
std::string ListLink(Language language, const store::EntitlementFilter& filter, int page) {
  std::string link = "/vendor/entitlements?lang=" + std::string(LanguageCode(language));
  const std::string query = FilterQuery(filter);
  if (!query.empty()) link += "&" + query;
  return link + "&page=" + std::to_string(page);
}

// The state filter's choices, the one asked for selected.
std::vector<TemplateValues> StateChoices(Language language, store::EntitlementState chosen) {
  using store::EntitlementState;
  std::vector<TemplateValues> choices;
  for (const EntitlementState state :
       {EntitlementState::kAny, EntitlementState::kActive, EntitlementState::kSuspended,
        EntitlementState::kExpired, EntitlementState::kFull}) {
    // The name is both the value the form sends and the end of the label's key. An empty name
    // would leave that key without an ending, so it has a label of its own.
    const std::string name = store::StateName(state);
    choices.emplace_back()
        .Text("value", name)
        .Text("label",
              PageText(language, name.empty() ? "entitlement.any_state" : "entitlement." + name))
        .Flag("selected", state == chosen);
  }
  return choices;
}

}  // namespace

// Puts together the list page: the filter as it was asked for, the chart, the rows and the links
// to the neighbouring pages. The count of pages comes from the caller, since the entitlements
// passed in are one page of them.
std::string RenderVendorEntitlementsPage(Language language, const store::EntitlementFilter& filter,
                                         const std::vector<store::Entitlement>& entitlements,
                                         int page, int pages,
                                         const store::ActivationPicture& picture) {
  std::vector<TemplateValues> rows;
  for (const store::Entitlement& entitlement : entitlements) {
    rows.push_back(EntitlementValues(language, entitlement));
  }
  TemplateValues values;
  // The chart is finished markup and goes in through Markup, while the vendor's and customers'
  // words go in through Text. Page numbers grow towards older entitlements: page 2 of 3 links to 1
  // as newer and to 3 as older, and a link is empty at either end.
  values.Text("lang", LanguageCode(language))
      .Text("reference", filter.reference)
      .Text("q", filter.text)
      .List("states", StateChoices(language, filter.state))
      .Markup("chart", RenderActivationChart(language, picture))
      .Text("query", FilterQuery(filter))
      .Flag("any", !entitlements.empty())
      .List("entitlements", std::move(rows))
      .Text("page", std::to_string(page))
      .Text("pages", std::to_string(pages))
      .Text("newer", page > 1 ? ListLink(language, filter, page - 1) : std::string())
      .Text("older", page < pages ? ListLink(language, filter, page + 1) : std::string());
  return Page(language, PageText(language, "entitlement.list_title"),
              RenderTemplate(page_files::kVendorEntitlementsHtml, language, values));
}

// A refusal that counts seats in use has a text with a place for the number; any other is looked
// up by its field, so each field that can be refused needs a text under "entitlement.refused_".
std::string EntitlementRefusalText(Language language, const EntitlementError& error) {
  if (error.seats_in_use == 0) {
    return std::string(PageText(language, "entitlement.refused_" + error.field));
  }
  std::string text(PageText(language, "entitlement.refused_seats_in_use"));
  const std::size_t at = text.find("{seats}");
  // 7 is the length of "{seats}". With 4 seats in use the placeholder becomes "4"; a text without
  // the placeholder is left as it is.
  if (at != std::string::npos) text.replace(at, 7, std::to_string(error.seats_in_use));
  return text;
}

// Shows one entitlement with its activations, its history and the form to change it. The null
// pointers have a meaning: no sent form means none was refused, and no picture means no chart.
std::string RenderVendorEntitlementPage(Language language, const store::Entitlement& entitlement,
                                        const ActivationPage& activations, std::string_view token,
                                        const ShownKey& new_key, const SentEntitlementForm* sent,
                                        const store::ActivationPicture* picture,
                                        const store::EntitlementHistoryPage& history) {
  TemplateValues values = EntitlementValues(language, entitlement);
  values.Markup("chart", picture ? RenderActivationChart(language, *picture) : Html());
  HistoryValues(language, entitlement, history, values);
  // Links between pages of activations. They carry no history_before, so following one leaves the
  // older history and shows its default page again.
  const auto link = [&](int page) {
    return "/vendor/entitlements/" + std::to_string(entitlement.id) +
           "?lang=" + std::string(LanguageCode(language)) + "&page=" + std::to_string(page);
  };
  // The form has names of its own, beginning with "form_", so that after a refusal it can hold
  // what was sent while the rest of the page still shows the stored entitlement. Pages() is at
  // least 1, so an entitlement without activations reads as page 1 of 1; 45 activations at 20 a
  // page make (45 + 19) / 20 = 3 pages.
  values.Text("lang", LanguageCode(language))
      .Text("token", token)
      .Text("new_key", new_key.key)
      .Flag("key_made", new_key.made)
      .Flag("any_activation", !activations.activations.empty())
      .List("activations", ActivationItems(language, activations.activations))
      .Flag("paged", activations.Pages() > 1)
      .Text("page", std::to_string(activations.page))
      .Text("pages", std::to_string(activations.Pages()))
      .Text("earlier", activations.page > 1 ? link(activations.page - 1) : std::string())
      .Text("later",
            activations.page < activations.Pages() ? link(activations.page + 1) : std::string())
      .Text("form_seats", std::to_string(entitlement.seats))
      .Text("form_moves", std::to_string(entitlement.moves_per_year))
      .Text("form_expires", entitlement.expires)
      .Text("form_customer_name", entitlement.customer_name)
      .Text("form_customer_email", entitlement.customer_email)
      .Flag("form_suspended", entitlement.suspended);
  // First everything is marked as not refused, then a refused form sets its own flag and error
  // over that.
  NoRefusal(values);
  if (sent) {
    const EntitlementFields& fields = sent->fields;
    // Just the fields that were sent replace the stored values. An optional holding an empty text
    // still counts as sent, so a field the vendor cleared stays cleared.
    if (fields.seats) values.Text("form_seats", *fields.seats);
    if (fields.moves) values.Text("form_moves", *fields.moves);
    if (fields.expires) values.Text("form_expires", *fields.expires);
    if (fields.customer_name) values.Text("form_customer_name", *fields.customer_name);
    if (fields.customer_email) values.Text("form_customer_email", *fields.customer_email);
    if (fields.suspended) values.Flag("form_suspended", *fields.suspended);
    values.Text("error", EntitlementRefusalText(language, sent->error))
        .Flag("bad_" + sent->error.field, true);
  }
  return Page(language, PageText(language, "entitlement.title"),
              RenderTemplate(page_files::kVendorEntitlementHtml, language, values));
}

}  // namespace machinedata::serve

namespace machinedata::serve {

// The form for making an entitlement. Nothing is stored yet, so its fields use their plain names
// and start from the defaults below instead of from an entitlement.
std::string RenderVendorNewEntitlementPage(Language language, std::string_view token,
                                           const SentEntitlementForm* sent) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language)).Text("token", token).Text("seats", "1");
  values.Text("moves", "0").Text("lifetime", "0").Text("tolerance", "1");
  // The remaining fields start empty, so that each name the form uses has a value before a refused
  // form is laid over it.
  for (const char* empty : {"product", "features", "required_groups", "expires", "reference",
                            "customer_name", "customer_email"}) {
    values.Text(empty, "");
  }
  NoRefusal(values);
  if (sent) {
    // Comes after the defaults and NoRefusal, because it replaces the values of the fields sent
    // and raises the flag of the one refused.
    SentValues(*sent, values);
    values.Text("error", EntitlementRefusalText(language, sent->error));
  }
  return Page(language, PageText(language, "entitlement.new_heading"),
              RenderTemplate(page_files::kVendorEntitlementNewHtml, language, values));
}

// Asks before a change is carried out. The caller chooses the question by the key of its page text
// and passes the fields that the answer should carry.
std::string RenderVendorEntitlementConfirmPage(
    Language language, std::int64_t id, std::string_view question_key, std::string_view token,
    const std::vector<std::pair<std::string, std::string>>& sent) {
  // The fields sent go back into the page in their order, names and values alike, so that
  // confirming can send them again without the server keeping them in between.
  std::vector<TemplateValues> hidden;
  for (const auto& [name, value] : sent)
    hidden.emplace_back().Text("name", name).Text("value", value);
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("id", std::to_string(id))
      .Text("token", token)
      .Text("question", PageText(language, question_key))
      .List("sent", std::move(hidden));
  return Page(language, PageText(language, "entitlement.title"),
              RenderTemplate(page_files::kVendorEntitlementConfirmHtml, language, values));
}

}  // namespace machinedata::serve

namespace machinedata::serve {
namespace {

// The history of an entitlement's keys by their dates. The key without a replacement date is the
// current one.
std::vector<TemplateValues> KeyItems(const std::vector<store::EntitlementKeyRecord>& keys) {
  std::vector<TemplateValues> items;
  for (const store::EntitlementKeyRecord& key : keys) {
    items.emplace_back()
        .Text("created", key.created)
        .Text("replaced", key.replaced)
        .Flag("current", key.replaced.empty());
  }
  return items;
}

}  // namespace

// Gathers what is held under one customer's e-mail. The address comes from the caller and not from
// an entitlement, so the page can show it even when the list is empty.
std::string RenderVendorCustomerPage(Language language, std::string_view email,
                                     const std::vector<CustomerEntitlement>& entitlements) {
  std::vector<TemplateValues> items;
  for (const CustomerEntitlement& one : entitlements) {
    // Starts from the values shared with the other pages and adds the lists that this page shows
    // for each entitlement. The activations are not split into pages here: all those passed in are
    // shown.
    TemplateValues item = EntitlementValues(language, one.entitlement);
    item.List("activations", ActivationItems(language, one.activations))
        .Flag("any_activation", !one.activations.empty())
        .List("keys", KeyItems(one.keys));
    // The item is moved, as it holds nested lists that would be costly to copy, and it is not used
    // again after this.
    items.push_back(std::move(item));
  }
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("email", email)
      .List("entitlements", std::move(items));
  return Page(language, PageText(language, "customer.title"),
              RenderTemplate(page_files::kVendorCustomerHtml, language, values));
}

}  // namespace machinedata::serve
