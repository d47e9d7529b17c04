// Writing the website's JSON by hand: texts as UTF-8, the program's bytes one by one.
#include "serve/json_answers.h"

#include "decode/decode_json.h"
#include "decode/fact_diff.h"
#include "decode/json_string.h"

namespace machinedata::serve {
namespace {

// Builds the JSON answers by appending to one string, with the separators written by hand. Texts
// of the website's own, such as dates, references and messages, go through AppendText as UTF-8,
// while pasted texts and fact values use AppendJsonString's default handling of bytes. ReceiptJson
// writes one receipt, and the list and detail answers embed its result unchanged, so a field added
// there appears in all of them.
void AppendText(std::string& out, std::string_view text) {
  AppendJsonString(out, text, JsonBytes::kUtf8);
}

void AppendChanges(std::string& out, const std::vector<FactChange>& changes) {
  out += "[";
  bool first = true;
  for (const FactChange& change : changes) {
    out += first ? "{" : ", {";
    first = false;
    out += "\"fact\": ";
    AppendText(out, kFactNames[change.slot - 1]);
    // Pointers to the two value lists let one loop write both without copying them. A change reads
    // {"fact": "name", "before": ["1"], "after": ["2"], "certain": true}.
    for (const auto& [name, values] :
         {std::make_pair("before", &change.before), std::make_pair("after", &change.after)}) {
      out += std::string(", \"") + name + "\": [";
      for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0) out += ", ";
        AppendJsonString(out, (*values)[i]);
      }
      out += ']';
    }
    out += std::string(", \"certain\": ") + (change.certain ? "true" : "false") + "}";
  }
  out += "]";
}

}  // namespace

std::string JsonError(std::string_view message) {
  std::string out = "{\"error\": ";
  AppendText(out, message);
  return out + "}";
}

std::string ReceiptJson(const Receipt& receipt) {
  std::string out = "{\"id\": " + std::to_string(receipt.id) + ", \"received_at\": ";
  AppendText(out, receipt.received_at);
  out += ", \"reference\": ";
  AppendText(out, receipt.reference);
  out += ", \"status\": ";
  AppendText(out, DecodeStatusName(receipt.status));
  out += ", ";
  // The top-level line and facts are filled only when there is exactly one reading. Otherwise both
  // are null, yet still present, and the caller must look at the readings.
  if (receipt.readings.size() == 1) {
    AppendLineAndFactsJson(out, receipt.readings.front());
  } else {
    out += "\"line\": null, \"facts\": null";
  }
  out += ", ";
  AppendReadingsJson(out, receipt.readings);
  out += '}';
  return out;
}

// The total is written as given and not derived from the list, which holds one page only; no
// receipts give an empty array.
std::string ReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total, int page,
                            int page_size) {
  std::string out = "{\"total\": " + std::to_string(total) + ", \"page\": " + std::to_string(page) +
                    ", \"page_size\": " + std::to_string(page_size) + ", \"receipts\": [";
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    if (i > 0) out += ", ";
    out += ReceiptJson(receipts[i]);
  }
  return out + "]}";
}

std::string ReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                              PreviousBasis basis) {
  std::string out = "{\"receipt\": " + ReceiptJson(receipt) + ", \"client_address\": ";
  AppendText(out, receipt.client_address);
  out += ", \"text\": ";
  AppendJsonString(out, receipt.text);
  out += ", \"previous\": ";
  // Without a previous receipt the answer ends here: "previous" and "changes" are null, and
  // "compared_by" is absent because nothing was compared.
  if (!previous) return out + "null, \"changes\": null}";
  out += std::to_string(previous->id) + ", \"compared_by\": ";
  AppendText(out, basis == PreviousBasis::kReference ? "reference" : "hardware_address");
  out += ", \"changes\": ";
  AppendChanges(out, DiffFacts(previous->readings, receipt.readings));
  return out + "}";
}

}  // namespace machinedata::serve
