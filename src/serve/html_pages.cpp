// The website's pages: the values each template names, and what the fact codes mean.
#include "serve/html_pages.h"

#include <cstdio>
#include <cstdlib>

#include "decode/fact_diff.h"
#include "line/display_text.h"
#include "page_files.h"

namespace machinedata::serve {
namespace {

// Builds the website's pages in two steps: helpers turn receipts, readings and fact changes into
// template values, and each page function fills one content template, which Page then wraps in the
// shared layout. Labels and messages come from PageText by key, so a new fact or status needs its
// keys there. Machine lines and fact values go through EscapeForDisplay before they reach a
// template. Nothing is kept between calls. The content goes into the layout as Markup because it
// is already rendered.
std::string Page(Language language, std::string_view title, const Html& content) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language)).Text("title", title).Markup("content", content);
  return RenderTemplate(page_files::kLayoutHtml, language, values).markup();
}

// The meaning of a fact's value where the value is a code; empty otherwise.
std::string FactMeaning(Language language, int slot, std::string_view value) {
  // Slots count from 1 while the arrays of names and values count from 0, hence the "- 1" wherever
  // a slot is used as an index.
  const std::string name = kFactNames[slot - 1];
  if (slot == kSlotDriveCSerial && !value.empty()) {
    // The serial is stored as a decimal number that may be negative. The mask keeps its low 32
    // bits even where long has 64, so "-1" shows as FFFF-FFFF and "305419896" as 1234-5678.
    const unsigned long serial =
        static_cast<unsigned long>(std::strtol(std::string(value).c_str(), nullptr, 10)) &
        0xFFFFFFFFUL;
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04lX-%04lX", serial >> 16, serial & 0xFFFF);
    return std::string(PageText(language, "meaning.drive_c_serial")) + " " + shown;
  }
  // The key is built from the fact's name and its value. A result equal to the key is taken to
  // mean that no text exists for this value, and the fact is then shown without a meaning.
  const std::string key = "meaning." + name + "." + std::string(value);
  const std::string_view meaning = PageText(language, key);
  return meaning == key ? std::string() : std::string(meaning);
}

// A shown fact: its bytes as printable text, or "(none)".
std::string ShownValue(Language language, std::string_view value) {
  return value.empty() ? std::string(PageText(language, "fact.none")) : EscapeForDisplay(value);
}

std::vector<TemplateValues> FactItems(Language language, const Reading& reading) {
  std::vector<TemplateValues> items;
  // A reading without facts gives an empty list; one with facts gives an item for every slot, also
  // where the value is empty.
  if (!reading.facts) return items;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const std::string name = kFactNames[slot - 1];
    const std::string& value = (*reading.facts)[slot - 1];
    TemplateValues& item = items.emplace_back();
    item.Text("name", name)
        .Text("label", PageText(language, "fact." + name))
        .Text("value", ShownValue(language, value))
        .Text("meaning", FactMeaning(language, slot, value));
  }
  return items;
}

std::vector<TemplateValues> ReadingItems(Language language, const Receipt& receipt) {
  std::vector<TemplateValues> items;
  const bool several = receipt.readings.size() > 1;
  for (std::size_t i = 0; i < receipt.readings.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    TemplateValues& item = items.emplace_back();
    // The line ids must differ within one page: a single reading gets "line", several get
    // "line-1", "line-2" and so on.
    item.Flag("several", several)
        .Text("number", number)
        .Text("line_id", several ? "line-" + number : "line")
        .Text("line", EscapeForDisplay(receipt.readings[i].line))
        .List("facts", FactItems(language, receipt.readings[i]));
  }
  return items;
}

std::string StatusText(Language language, DecodeStatus status) {
  return std::string(PageText(language, std::string("status.") + DecodeStatusName(status)));
}

std::string HardwareAddresses(const Receipt& receipt) {
  std::string addresses;
  for (const Reading& reading : receipt.readings) {
    const std::string address = HardwareAddressOf(reading);
    // Readings of one text often differ in other facts only, so an address already in the list is
    // not added again: readings with A, A and B give "A, B".
    if (address.empty() || addresses.find(address) != std::string::npos) continue;
    if (!addresses.empty()) addresses += ", ";
    addresses += address;
  }
  return addresses;
}

// Percent-encodes a text for use as a query value. Letters, digits and "-_.~" stay as they are and
// every other byte becomes % with two hex digits, so "A 1&b" gives "A%201%26b" and a value cannot
// start a parameter of its own.
std::string QueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    // The byte must be unsigned: with a signed char, a byte from 0x80 up would shift to a negative
    // index into kHex. 0xC3 gives index 12 and 3, thus "%C3".
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z') || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

// The language always comes first, so each later part can begin with "&". Empty filters and page 1
// are left out: reference "A 1" on page 2 adds "&reference=A%201&page=2".
std::string ListQuery(Language language, const ReceiptFilter& filter, int page) {
  std::string query = "lang=" + std::string(LanguageCode(language));
  if (!filter.reference.empty()) query += "&reference=" + QueryValue(filter.reference);
  if (!filter.hardware_address.empty()) query += "&hardware=" + QueryValue(filter.hardware_address);
  if (page > 1) query += "&page=" + std::to_string(page);
  return query;
}

std::vector<TemplateValues> ReceiptRows(Language language, const std::vector<Receipt>& receipts) {
  std::vector<TemplateValues> rows;
  for (const Receipt& receipt : receipts) {
    rows.emplace_back()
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
  for (const std::string& value : values) {
    // Testing the text so far is enough to place the separator, since an empty value adds the
    // "fact.none" text: the values "1" and "" give "1 / (none)".
    if (!text.empty()) text += " / ";
    text += ShownValue(language, value);
  }
  if (!certain) text += " " + std::string(PageText(language, "vendor.uncertain"));
  return text;
}

std::vector<TemplateValues> ChangeRows(Language language, const Receipt& receipt,
                                       const std::optional<Receipt>& previous) {
  std::vector<TemplateValues> rows;
  if (!previous) return rows;
  // The previous receipt must be the first argument, as the order decides which values end up
  // under "before" and which under "after". Only the facts DiffFacts reports get a row.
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

std::string PastePage(Language language, std::string_view text, std::string_view reference,
                      Refusal refusal, DecodeError error) {
  TemplateValues values;
  // The text and reference go back into the form as given, so a refused customer need not paste
  // again. Without a refusal the message is empty and the error is not looked at.
  values.Text("lang", LanguageCode(language))
      .Text("text", text)
      .Text("reference", reference)
      .Text("message",
            refusal == Refusal::kNone ? std::string_view() : RefusalText(language, refusal, error));
  return Page(language, PageText(language, "paste.title"),
              RenderTemplate(page_files::kPasteHtml, language, values));
}

std::string ReceivedPage(Language language, const Receipt& receipt) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("receipt", std::to_string(receipt.id))
      .Text("reference", receipt.reference)
      .Flag("ambiguous", receipt.readings.size() > 1)
      .List("readings", ReadingItems(language, receipt));
  return Page(language, PageText(language, "received.title"),
              RenderTemplate(page_files::kReceivedHtml, language, values));
}

std::string NoticePage(Language language, std::string_view heading_key, std::string_view text_key) {
  TemplateValues values;
  // One key serves both as the heading in the page and as the title in the layout, so the two
  // cannot drift apart.
  values.Text("heading", PageText(language, heading_key))
      .Text("text", PageText(language, text_key));
  return Page(language, PageText(language, heading_key),
              RenderTemplate(page_files::kNoticePageHtml, language, values));
}

std::string VendorListPage(Language language, const ReceiptFilter& filter,
                           const std::vector<Receipt>& receipts, int page, int pages) {
  // A target outside 1 to pages gives an empty link: on page 1 of 3, "newer" is empty and "older"
  // leads to page 2. The filter goes along, so turning the page keeps the search.
  auto page_link = [&](int target) {
    return target < 1 || target > pages ? std::string()
                                        : "/vendor/received?" + ListQuery(language, filter, target);
  };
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

std::string VendorReceiptPage(Language language, const Receipt& receipt,
                              const std::optional<Receipt>& previous, PreviousBasis basis) {
  // The basis text is made even when there is no previous receipt; the "previous" value is then
  // empty and the list of changes has no rows, so the basis means something only together with a
  // previous id.
  const std::string basis_text =
      std::string(PageText(language, "vendor.changes")) + " " +
      std::string(PageText(language, basis == PreviousBasis::kReference
                                         ? "vendor.changes_by_reference"
                                         : "vendor.changes_by_hardware"));
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("receipt", std::to_string(receipt.id))
      .Text("received_at", receipt.received_at)
      .Text("reference", receipt.reference)
      .Text("status", StatusText(language, receipt.status))
      .Text("client", receipt.client_address)
      .Text("previous", previous ? std::to_string(previous->id) : std::string())
      .Text("basis", basis_text)
      .List("changes", ChangeRows(language, receipt, previous))
      .List("readings", ReadingItems(language, receipt))
      .Text("text", receipt.text);
  return Page(
      language,
      std::string(PageText(language, "vendor.receipt_title")) + " " + std::to_string(receipt.id),
      RenderTemplate(page_files::kVendorReceiptHtml, language, values));
}

}  // namespace machinedata::serve
