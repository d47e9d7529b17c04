// libFuzzer target for the website's pages: texts, references, lines, addresses, licences, the
// licence forms' fields, and activation keys, seats and entitlements from the input fill every
// page, and no "<", ">", '"' or "'" from them may reach the markup: each page must hold exactly as
// many of those as the same page filled with the input's markup characters replaced by "a". Every
// "&" in a page must begin a character reference the escaping function writes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/activation_pages.h"
#include "render/csv_export.h"
#include "render/entitlement_pages.h"
#include "render/receipt_json.h"
#include "render/receipt_pages.h"

namespace machinedata::serve {
namespace {

// Each string fills several unrelated fields in Render, so one input reaches many places. A string
// added here must join both field lists in LLVMFuzzerTestOneInput: left out of the first it stays
// empty, and left out of the second its markup would count on both sides of the comparison.
struct Inputs {
  std::string text;
  std::string reference;
  std::string line;
  std::string other_line;
  std::string address;
  std::string hardware;
};

// Replaces byte for byte, so the length stays the same: "<b>&" becomes "abaa". Whatever Render
// derives from a length is then equal for both sets of pages.
std::string WithoutMarkup(std::string text) {
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return c == '<' || c == '>' || c == '"' || c == '\'' || c == '&'; }, 'a');
  return text;
}

std::vector<std::string> Render(Language language, const Inputs& in) {
  Receipt receipt;
  receipt.id = 2;
  receipt.received_at = in.address;
  receipt.reference = in.reference;
  receipt.client_address = in.address;
  receipt.status = DecodeStatus::kAmbiguous;
  receipt.readings = ReadingsOf({in.line, in.other_line});
  receipt.text = in.text;
  // Copied once the shared fields are filled. The two receipts then differ in status and readings,
  // so the pages given both are drawn for an ambiguous text and for a decoded one.
  Receipt previous = receipt;
  previous.id = 1;
  previous.readings = ReadingsOf({in.other_line});
  previous.status = DecodeStatus::kDecoded;
  // Licences with every text field from the input, as a store could hand them back.
  IssuedLicence licence;
  licence.receipt_id = 1;
  licence.product = in.reference;
  licence.issued = in.address;
  licence.expires = in.hardware;
  licence.text = in.text;
  previous.licences = {licence, licence};
  LicencePanel panel;
  panel.issuing = true;
  panel.form_token = in.hardware;
  panel.fields = {in.reference, in.address, in.hardware, in.line};
  panel.refusal = Refusal::kIssueBadFeatures;
  panel.checked = true;
  panel.checked_licence = in.text;
  panel.check = {{in.line, {}}, {in.other_line, {}}};
  panel.check[1].check.read = true;
  // Taken after the panel is complete, so that the two differ in the confirm flag alone.
  LicencePanel confirm = panel;
  confirm.confirm = true;
  const ActivateForm seats_used{in.reference,
                                in.text,
                                Refusal::kActivateSeatsUsed,
                                DecodeError::kNone,
                                {{3, in.address, 5}, {4, in.hardware, 0}},
                                1,
                                true};
  store::Entitlement entitlement;
  entitlement.product = in.reference;
  entitlement.expires = in.hardware;
  entitlement.reference = in.reference;
  entitlement.created = in.address;
  // Keeps the low four bits of the length, one for each machine group: 300 bytes give 12, which is
  // groups 2 and 3 counted from 0.
  entitlement.required_groups = static_cast<unsigned>(in.text.size()) & 15;
  store::Activation activation;
  activation.activated_at = in.address;
  activation.licence = licence;
  store::Activation released = activation;
  released.released_at = in.hardware;
  released.released_by = in.reference;
  store::EntitlementHistoryPage history;
  // The reference points into history.events, so the event is filled before the push_backs below,
  // which may move the elements.
  store::EntitlementEvent& change = history.events.emplace_back();
  change.kind = store::kEventChanged;
  change.field = in.reference;
  change.old_value = in.text;
  change.new_value = in.line;
  change.client_address = in.address;
  // The kind itself comes from the input here, so the page also meets kinds that it has no name
  // for.
  history.events.push_back({0, 1, in.hardware, in.reference, "", "", "", 2, in.text});
  history.events.push_back(
      {0, 1, in.hardware, store::kEventMade, "required_groups", "", in.line, 0, in.address});
  history.older = 7;
  store::ActivationPicture picture;
  picture.first_day = in.hardware;
  picture.days = 90;
  picture.per_day = {{in.address, 3}, {in.reference, 1}};
  picture.seats_used = 2;
  picture.seats = 5;
  store::EntitlementFilter filter;
  filter.reference = in.reference;
  filter.text = in.text;
  // The order matters: both calls must put the same page at the same index, and the last
  // kNotMarkup entries are left out of the checks. A new HTML page goes before RenderReceiptsCsv;
  // added at the end, it would go unchecked and push the CSV into the markup checks.
  return {
      RenderActivatePage(language, seats_used),
      RenderActivatedPage(language, previous, in.hardware, 2, true, true),
      RenderVendorEntitlementsPage(language, filter, {entitlement, entitlement}, 2, 3, picture),
      RenderVendorEntitlementPage(language, entitlement, {{activation, released}, 2, 1, 100},
                                  in.hardware, {in.text, true}, nullptr, &picture, history),
      RenderPastePage(language, in.text, in.reference, Refusal::kUnreadable,
                      DecodeError::kCutShort),
      RenderReceivedPage(language, receipt, in.hardware),
      RenderReceivedPage(language, previous),
      RenderPrivateLinkPage(language, receipt),
      RenderPrivateLinkPage(language, previous),
      RenderVendorListPage(language, {in.reference, in.hardware}, {receipt, previous}, 2, 3),
      RenderVendorReceiptPage(language, receipt, previous, PreviousBasis::kReference, panel),
      RenderVendorReceiptPage(language, previous, receipt, PreviousBasis::kReference, panel),
      RenderVendorReceiptPage(language, previous, receipt, PreviousBasis::kReference, confirm),
      RenderReceiptsCsv({receipt, previous}),
      RenderReceiptJson(previous, in.hardware),
      RenderLicenceListJson(previous),
  };
}

// The answers at the end of Render that are not markup: CSV and JSON.
constexpr std::size_t kNotMarkup = 3;

// Prints the whole page before aborting, so that the stray character can be found in its
// surroundings.
void Require(bool condition, const char* promise, const std::string& page) {
  if (condition) return;
  std::fprintf(stderr, "page broke its promise: %s\n%s\n", promise, page.c_str());
  std::abort();
}

}  // namespace
}  // namespace machinedata::serve

// Cuts the input into a language and six strings, renders all pages twice, once with the strings
// as they are and once with their markup replaced, and compares the two sets page by page. An
// empty input is valid too: it gives empty strings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace machinedata::serve;
  FuzzedDataProvider provider(data, size);
  const Language language = provider.ConsumeBool() ? Language::kPolish : Language::kEnglish;
  Inputs inputs;
  // The strings are taken one after another from the same bytes, up to 300 each, and are empty
  // once the bytes run out. Changing the order changes what a saved input means.
  for (std::string* field : {&inputs.text, &inputs.reference, &inputs.line, &inputs.other_line,
                             &inputs.address, &inputs.hardware}) {
    *field = provider.ConsumeRandomLengthString(300);
  }
  Inputs plain = inputs;
  for (std::string* field : {&plain.text, &plain.reference, &plain.line, &plain.other_line,
                             &plain.address, &plain.hardware}) {
    *field = WithoutMarkup(*field);
  }
  // Both calls get the same language, since the pages' own wording and markup must be equal for
  // the counts to be comparable.
  const std::vector<std::string> pages = Render(language, inputs);
  const std::vector<std::string> plain_pages = Render(language, plain);
  // The HTML pages only: the CSV and JSON answers are not markup.
  for (std::size_t i = 0; i + kNotMarkup < pages.size(); ++i) {
    const std::string& page = pages[i];
    // Counts are compared because a page has markup of its own. A text "<b>" written unescaped
    // gives one "<" and one ">" more than its plain twin "aba", while "&lt;b&gt;" adds none.
    for (char markup : {'<', '>', '"', '\''}) {
      Require(std::count(page.begin(), page.end(), markup) ==
                  std::count(plain_pages[i].begin(), plain_pages[i].end(), markup),
              "a markup character from the input reached the page", page);
    }
    for (std::size_t at = page.find('&'); at != std::string::npos; at = page.find('&', at + 1)) {
      // Six bytes hold the longest reference, "&quot;". Near the page's end substr returns fewer,
      // so a reference cut short fails the check without reading past the end.
      const std::string rest = page.substr(at, 6);
      Require(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 ||
                  rest.rfind("&gt;", 0) == 0 || rest.rfind("&quot;", 0) == 0 ||
                  rest.rfind("&#39;", 0) == 0,
              "an \"&\" that begins no character reference", page);
    }
  }
  return 0;
}
