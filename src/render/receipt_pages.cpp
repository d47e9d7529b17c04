// The receipts' pages: the values each template names, and what the fact codes mean.
#include "render/receipt_pages.h"

#include <cstdio>
#include <cstdlib>

#include "business/private_links.h"
#include "decode/fact_diff.h"
#include "licence/feature_list.h"
#include "licence/licence_record.h"
#include "line/display_text.h"
#include "line/hex.h"
#include "page_files.h"
#include "render/refusals.h"

namespace machinedata::serve {

// What a fact's value means in words, or an empty string when the texts have no entry for it. The
// slot counts from 1. Most slots are looked up by name and value together; the drive's serial has
// too many possible values for a table and is reformatted instead.
std::string FactMeaning(Language language, int slot, std::string_view value) {
  const std::string name = kFactNames[slot - 1];
  if (slot == kSlotDriveCSerial && !value.empty()) {
    // The value is a decimal number that may be negative. The mask keeps its low 32 bits, so -1
    // becomes FFFFFFFF whatever the width of long.
    const unsigned long serial =
        static_cast<unsigned long>(std::strtol(std::string(value).c_str(), nullptr, 10)) &
        0xFFFFFFFFUL;
    char shown[16];
    // The upper and the lower 16 bits, four hex digits each: 305419896 is 12345678 in hex and
    // shows as 1234-5678. That is nine characters and the ending NUL, well within the buffer.
    std::snprintf(shown, sizeof shown, "%04lX-%04lX", serial >> 16, serial & 0xFFFF);
    return std::string(PageText(language, "meaning.drive_c_serial")) + " " + shown;
  }
  const std::string key = "meaning." + name + "." + std::string(value);
  const std::string_view meaning = PageText(language, key);
  // PageText gives back the key itself when there is no such text, so getting the key back means
  // that the value has no known meaning. Without this test the page would show the raw key.
  return meaning == key ? std::string() : std::string(meaning);
}

namespace {

// A shown fact: its bytes as printable text, or "(none)".
std::string ShownValue(Language language, std::string_view value) {
  // The result is still plain text: EscapeForDisplay makes the bytes printable, and the escaping
  // for HTML comes later, when the template's value is set.
  return value.empty() ? std::string(PageText(language, "fact.none")) : EscapeForDisplay(value);
}

std::vector<TemplateValues> FactItems(Language language, const Reading& reading) {
  std::vector<TemplateValues> items;
  // No facts give an empty list, for which a template's section for the list writes nothing.
  if (!reading.facts) return items;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const std::string name = kFactNames[slot - 1];
    const std::string& value = (*reading.facts)[slot - 1];
    // The reference holds only until the next emplace_back, which may move the items, so each item
    // is filled before the loop goes on.
    TemplateValues& item = items.emplace_back();
    item.Text("name", name)
        .Text("label", PageText(language, "fact." + name))
        .Text("value", ShownValue(language, value))
        .Text("meaning", FactMeaning(language, slot, value));
  }
  return items;
}

// One item for each reading, with its facts as a list inside it. A single reading has the line_id
// "line"; with two they are "line-1" and "line-2", so that no two on the page are the same.
std::vector<TemplateValues> ReadingItems(Language language, const Receipt& receipt) {
  std::vector<TemplateValues> items;
  const bool several = receipt.readings.size() > 1;
  for (std::size_t i = 0; i < receipt.readings.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    TemplateValues& item = items.emplace_back();
    item.Flag("several", several)
        .Text("number", number)
        .Text("line_id", several ? "line-" + number : "line")
        .Text("line", EscapeForDisplay(receipt.readings[i].line))
        .List("facts", FactItems(language, receipt.readings[i]));
  }
  return items;
}

std::string StatusText(Language language, DecodeStatus status) {
  // The key is built from the status's name, so a new status needs a text under "status." and that
  // name; until then the page shows the key.
  return std::string(PageText(language, std::string("status.") + DecodeStatusName(status)));
}

// The addresses of a receipt's readings for its one cell in the list. A reading without an address
// is passed over, and an address that two readings share appears once.
std::string HardwareAddresses(const Receipt& receipt) {
  std::string addresses;
  for (const Reading& reading : receipt.readings) {
    const std::string address = HardwareAddressOf(reading);
    if (address.empty() || addresses.find(address) != std::string::npos) continue;
    if (!addresses.empty()) addresses += ", ";
    addresses += address;
  }
  return addresses;
}

// The filter and page as a query, used for the links to other pages so that they keep the filter.
// Empty filters and page 1 are left out. In English, reference "A&B" on page 2 gives
// "lang=en&reference=A%26B&page=2".
std::string ListQuery(Language language, const ReceiptFilter& filter, int page) {
  // The language is written every time, so whatever follows can begin with "&".
  std::string query = "lang=" + std::string(LanguageCode(language));
  // Without the escaping, a "&" in the reference would end its value and start another parameter.
  if (!filter.reference.empty()) query += "&reference=" + QueryValue(filter.reference);
  if (!filter.hardware_address.empty()) query += "&hardware=" + QueryValue(filter.hardware_address);
  if (page > 1) query += "&page=" + std::to_string(page);
  return query;
}

std::string ShownExpiry(Language language, const std::string& expires) {
  return expires.empty() ? std::string(PageText(language, "licence.never")) : expires;
}

std::string ShownFeatures(Language language, std::uint32_t features) {
  const std::string list = FeatureList(features);
  return list.empty() ? std::string(PageText(language, "licence.no_features")) : list;
}

// The names carry the prefix "licence_" because the receipt page also has "product", "expires" and
// others for the issue form. A template falls back to the outer values for a name that an item
// lacks, so an unprefixed name could show the form's value instead.
TemplateValues LicenceValues(Language language, const IssuedLicence& licence) {
  TemplateValues values;
  values.Text("licence_text", licence.text)
      .Text("licence_serial", std::to_string(licence.serial))
      .Text("licence_product", licence.product)
      .Text("licence_issued", licence.issued)
      .Text("licence_expires", ShownExpiry(language, licence.expires))
      .Text("licence_features", ShownFeatures(language, licence.features))
      .Text("licence_tolerance", std::to_string(licence.tolerance))
      .Text("licence_key_id", std::to_string(licence.key_id));
  return values;
}

// One result for each reading that the pasted licence was checked against, in the readings' order
// and numbered from 1.
std::vector<TemplateValues> CheckItems(Language language,
                                       const std::vector<CheckedReading>& check) {
  std::vector<TemplateValues> items;
  for (std::size_t i = 0; i < check.size(); ++i) {
    const LicenceCheck& result = check[i].check;
    const LicenceRecord& record = result.record;
    // A licence that holds has a text of its own; every other verdict is looked up under
    // "check.verdict." and its key. The record's values are set whether or not the licence could
    // be read, so the template has the "read" flag to decide whether to show them. An expiry of 0
    // in the record means never, where a stored licence has an empty text.
    items.emplace_back()
        .Flag("several", check.size() > 1)
        .Text("number", std::to_string(i + 1))
        .Text("line", EscapeForDisplay(check[i].line))
        .Text("verdict", PageText(language, result.verdict == LicenceVerdict::kHolds
                                                ? std::string("check.holds")
                                                : std::string("check.verdict.") +
                                                      LicenceVerdictKey(result.verdict)))
        .Flag("read", result.read)
        .Text("check_product", record.Product())
        .Text("check_serial", std::to_string(record.serial))
        .Text("check_expires", record.expires == 0
                                   ? std::string(PageText(language, "licence.never"))
                                   : std::string(FormatDate(record.expires).chars))
        .Text("check_tolerance", std::to_string(record.tolerance))
        .Text("groups", GroupsText(language, result.differing_groups));
  }
  return items;
}

std::vector<TemplateValues> ReceiptRows(Language language, const std::vector<Receipt>& receipts) {
  std::vector<TemplateValues> rows;
  for (const Receipt& receipt : receipts) {
    // Null when the receipt has no licence; the licence's cells are then empty texts, which a
    // template treats as absent. The pointer leads into the receipt and is used only within this
    // turn of the loop.
    const IssuedLicence* newest = receipt.licences.empty() ? nullptr : &receipt.licences.back();
    rows.emplace_back()
        .Text("licence_serial", newest ? std::to_string(newest->serial) : std::string())
        .Text("licence_product", newest ? newest->product : std::string())
        .Text("lang", LanguageCode(language))
        .Text("id", std::to_string(receipt.id))
        .Text("received_at", receipt.received_at)
        .Text("reference", receipt.reference)
        .Text("status", StatusText(language, receipt.status))
        .Text("hardware", HardwareAddresses(receipt))
        .Text("client", receipt.client_address);
  }
  return rows;
}

// A fact's values in one text, " / " between the readings' values.
std::string ShownValues(Language language, const std::vector<std::string>& values, bool certain) {
  std::string text;
  // An empty value is shown by its own text from ShownValue, so it keeps its place between the
  // others.
  for (const std::string& value : values) {
    if (!text.empty()) text += " / ";
    text += ShownValue(language, value);
  }
  // The mark of uncertainty stands once, after the last value, since it concerns the whole list
  // and not one reading.
  if (!certain) text += " " + std::string(PageText(language, "vendor.uncertain"));
  return text;
}

std::vector<TemplateValues> ChangeRows(Language language, const Receipt& receipt,
                                       const std::optional<Receipt>& previous) {
  std::vector<TemplateValues> rows;
  // No previous receipt gives no rows, the same as a previous one with nothing changed; the page
  // tells them apart by the "previous" value.
  if (!previous) return rows;
  // The older readings go first: the order of the arguments decides which side is "before".
  for (const FactChange& change : DiffFacts(previous->readings, receipt.readings)) {
    const std::string name = kFactNames[change.slot - 1];
    rows.emplace_back()
        .Text("name", name)
        .Text("label", PageText(language, "fact." + name))
        .Text("before", ShownValues(language, change.before, change.certain))
        .Text("after", ShownValues(language, change.after, change.certain));
  }
  return rows;
}

}  // namespace

// The form for pasting, also used to send a paste back. The text and reference are put into it
// again, so the customer loses nothing by a refusal. With Refusal::kNone the message is empty and
// error is not used.
std::string RenderPastePage(Language language, std::string_view text, std::string_view reference,
                            Refusal refusal, DecodeError error) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("text", text)
      .Text("reference", reference)
      .Text("message",
            refusal == Refusal::kNone ? std::string_view() : RefusalText(language, refusal, error));
  return Page(language, PageText(language, "paste.title"),
              RenderTemplate(page_files::kPasteHtml, language, values));
}

// The answer to a receipt just stored. The token comes in separately because the receipt itself
// gives only the link's hash, from which the shown receipt code is made. More than one reading
// sets the "ambiguous" flag.
std::string RenderReceivedPage(Language language, const Receipt& receipt,
                               std::string_view private_link_token) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("private_link", private_link_token)
      .Text("receipt", ReceiptCode(receipt.private_link_hash))
      .Text("reference", receipt.reference)
      .Flag("ambiguous", receipt.readings.size() > 1)
      .List("readings", ReadingItems(language, receipt));
  return Page(language, PageText(language, "received.title"),
              RenderTemplate(page_files::kReceivedHtml, language, values));
}

// The page's content without the layout, returned as Html so that it can be placed in a page
// unescaped. RenderPrivateLinkPage wraps it in the site's layout.
Html RenderPrivateLinkContent(Language language, const Receipt& receipt) {
  // The customer sees only the newest licence. Without one, the licence, product and expiry are
  // empty; the expiry must not go through ShownExpiry then, or the page would say "never" for a
  // licence that does not exist.
  const IssuedLicence* newest = receipt.licences.empty() ? nullptr : &receipt.licences.back();
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("receipt", ReceiptCode(receipt.private_link_hash))
      .Text("reference", receipt.reference)
      .Text("licence", newest ? newest->text : std::string())
      .Text("product", newest ? newest->product : std::string())
      .Text("expires", newest ? ShownExpiry(language, newest->expires) : std::string())
      .List("readings", ReadingItems(language, receipt));
  return RenderTemplate(page_files::kPrivateLinkHtml, language, values);
}

std::string RenderPrivateLinkPage(Language language, const Receipt& receipt) {
  return Page(language, PageText(language, "link.title"),
              RenderPrivateLinkContent(language, receipt));
}

std::string RenderVendorListPage(Language language, const ReceiptFilter& filter,
                                 const std::vector<Receipt>& receipts, int page, int pages) {
  // The address of another page of the same list, or an empty text when there is no such page, so
  // the template can leave the link out. On page 1 of 3, "newer" asks for page 0 and is empty,
  // while "older" leads to page 2. With pages 0 both are empty.
  auto page_link = [&](int target) {
    return target < 1 || target > pages ? std::string()
                                        : "/vendor/received?" + ListQuery(language, filter, target);
  };
  // The "query" value always names page 1 by leaving the page out, whichever page is shown.
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("reference", filter.reference)
      .Text("hardware", filter.hardware_address)
      .Text("query", ListQuery(language, filter, 1))
      .Flag("any", !receipts.empty())
      .List("receipts", ReceiptRows(language, receipts))
      .Text("page", std::to_string(page))
      .Text("pages", std::to_string(pages))
      .Text("newer", page_link(page - 1))
      .Text("older", page_link(page + 1));
  return Page(language, PageText(language, "vendor.title"),
              RenderTemplate(page_files::kVendorListHtml, language, values));
}

namespace {

// The receipt's licences, newest shown apart, and the licence panel's forms and answers.
void AddLicenceValues(Language language, const Receipt& receipt, const LicencePanel& panel,
                      TemplateValues& values) {
  // A list with at most one item, so that the template can use the item's own names for the newest
  // licence just as it does in the history.
  std::vector<TemplateValues> latest;
  std::vector<TemplateValues> licences;
  for (const IssuedLicence& licence : receipt.licences) {
    licences.push_back(LicenceValues(language, licence));
  }
  // This copies the newest licence and must come before the lists are moved into the values below;
  // afterwards licences can no longer be read.
  if (!receipt.licences.empty()) latest.push_back(licences.back());
  // A licence is bound to one reading's facts, so the issue form is offered only when the receipt
  // has exactly one.
  const bool can_bind = receipt.readings.size() == 1;
  const LicenceFields& fields = panel.fields;
  // Of issuing_off, cannot_bind, issue_form and confirm exactly one is on: no key, then no single
  // reading, then the form or its confirmation. A new state must keep them exclusive, or the page
  // shows two parts at once. The issue_error text stays empty for kIssueOff and kIssueAmbiguous as
  // well as for kNone. "expires" and "features" are the values as sent, for the form's fields;
  // their "_shown" forms put words in place of an empty value. The history is flagged only from
  // two licences up.
  values.List("latest", std::move(latest))
      .Flag("history", receipt.licences.size() > 1)
      .List("licences", std::move(licences))
      .Text("issue_error", panel.refusal == Refusal::kNone || panel.refusal == Refusal::kIssueOff ||
                                   panel.refusal == Refusal::kIssueAmbiguous
                               ? std::string_view()
                               : RefusalText(language, panel.refusal))
      .Flag("issuing_off", !panel.issuing)
      .Flag("cannot_bind", panel.issuing && !can_bind)
      .Flag("issue_form", panel.issuing && can_bind && !panel.confirm)
      .Flag("confirm", panel.issuing && can_bind && panel.confirm)
      .Flag("checking", panel.issuing)
      .Text("token", panel.form_token)
      .Text("product", fields.product)
      .Text("expires", fields.expires)
      .Text("expires_shown", ShownExpiry(language, fields.expires))
      .Text("features", fields.features)
      .Text("features_shown", fields.features.empty()
                                  ? std::string(PageText(language, "licence.no_features"))
                                  : fields.features)
      .Text("tolerance", fields.tolerance)
      .Text("required", fields.required)
      .Flag("checked", panel.checked)
      .Text("checked_licence", panel.checked_licence)
      .List("results", CheckItems(language, panel.check));
}

}  // namespace

// The vendor's view of a receipt, with its number, the client's address and the text as received,
// which the customer's pages do not show. The comparison with the previous receipt and the licence
// panel are added to the same values.
std::string RenderVendorReceiptPage(Language language, const Receipt& receipt,
                                    const std::optional<Receipt>& previous, PreviousBasis basis,
                                    const LicencePanel& panel) {
  // Built even when there is no previous receipt; "previous" is then empty and the list of changes
  // has no items.
  const std::string basis_text =
      std::string(PageText(language, "vendor.changes")) + " " +
      std::string(PageText(language, basis == PreviousBasis::kReference
                                         ? "vendor.changes_by_reference"
                                         : "vendor.changes_by_hardware"));
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("receipt", std::to_string(receipt.id))
      .Text("code", ReceiptCode(receipt.private_link_hash))
      .Text("received_at", receipt.received_at)
      .Text("reference", receipt.reference)
      .Text("status", StatusText(language, receipt.status))
      .Text("client", receipt.client_address)
      .Text("previous", previous ? std::to_string(previous->id) : std::string())
      .Text("basis", basis_text)
      .List("changes", ChangeRows(language, receipt, previous))
      .List("readings", ReadingItems(language, receipt))
      .Text("text", receipt.text);
  // The panel's values join the ones above in a single map, where a name stands for one value, so
  // a name added in either place must not be used in the other.
  AddLicenceValues(language, receipt, panel, values);
  return Page(
      language,
      std::string(PageText(language, "vendor.receipt_title")) + " " + std::to_string(receipt.id),
      RenderTemplate(page_files::kVendorReceiptHtml, language, values));
}

}  // namespace machinedata::serve
