// Writing the receipts' JSON by hand: texts as UTF-8, the program's bytes one by one, a received
// text also in Base64.
#include "render/receipt_json.h"

#include <cstdint>

#include "business/private_links.h"
#include "decode/decode_json.h"
#include "decode/fact_diff.h"
#include "decode/json_writer.h"
#include "decode/utf8.h"
#include "line/base64.h"

namespace machinedata::serve {
namespace {

void AppendText(std::string& out, std::string_view text) {
  AppendJsonString(out, text, JsonBytes::kUtf8);
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void AppendChanges(std::string& out, const std::vector<FactChange>& changes) {
  out += "[";
  bool first = true;
  for (const FactChange& change : changes) {
    out += first ? "{" : ", {";
    first = false;
    out += "\"fact\": ";
    AppendText(out, kFactNames[change.slot - 1]);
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

std::string RenderReceiptJson(const Receipt& receipt, std::string_view private_link) {
  std::string out = private_link.empty()
                        ? "{\"id\": " + std::to_string(receipt.id) + ", \"receipt_code\": "
                        : "{\"receipt_code\": ";
  const std::string code = ReceiptCode(receipt.private_link_hash);
  if (code.empty()) {
    out += "null";
  } else {
    AppendText(out, code);
  }
  out += ", \"received_at\": ";
  AppendText(out, receipt.received_at);
  out += ", \"reference\": ";
  AppendText(out, receipt.reference);
  out += ", \"status\": ";
  AppendText(out, DecodeStatusName(receipt.status));
  out += ", ";
  if (receipt.readings.size() == 1) {
    AppendLineAndFactsJson(out, receipt.readings.front());
  } else {
    out += "\"line\": null, \"facts\": null";
  }
  out += ", ";
  AppendReadingsJson(out, receipt.readings);
  out += ", \"licence\": ";
  if (receipt.licences.empty()) {
    out += "null";
  } else {
    out += "{\"serial\": " + std::to_string(receipt.licences.back().serial) + ", \"product\": ";
    AppendText(out, receipt.licences.back().product);
    out += "}";
  }
  if (!private_link.empty()) {
    out += ", \"private_link\": ";
    AppendText(out, private_link);
  }
  out += '}';
  return out;
}

std::string RenderLicenceJson(const IssuedLicence& licence, std::string_view receipt_code) {
  std::string out = "{";
  if (receipt_code.empty()) {
    out += "\"receipt\": " + std::to_string(licence.receipt_id);
  } else {
    out += "\"receipt_code\": ";
    AppendText(out, receipt_code);
  }
  out += ", \"serial\": " + std::to_string(licence.serial) + ", \"product\": ";
  AppendText(out, licence.product);
  out += ", \"issued\": ";
  AppendText(out, licence.issued);
  out += ", \"expires\": ";
  if (licence.expires.empty()) {
    out += "null";
  } else {
    AppendText(out, licence.expires);
  }
  out += ", \"features\": ";
  AppendFeatureArray(out, licence.features);
  out += ", \"tolerance\": " + std::to_string(licence.tolerance) +
         ", \"key_id\": " + std::to_string(licence.key_id) + ", \"licence\": ";
  AppendText(out, licence.text);
  return out + "}";
}

std::string RenderLicenceListJson(const Receipt& receipt) {
  std::string out = "{\"receipt\": " + std::to_string(receipt.id) + ", \"licences\": [";
  for (std::size_t i = 0; i < receipt.licences.size(); ++i) {
    if (i > 0) out += ", ";
    out += RenderLicenceJson(receipt.licences[i]);
  }
  return out + "]}";
}

std::string RenderReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total,
                                  int page, int page_size) {
  return RenderPagedListJson("receipts", receipts, total, page, page_size,
                             [](const Receipt& receipt) { return RenderReceiptJson(receipt); });
}

std::string RenderReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                                    PreviousBasis basis) {
  std::string out = "{\"receipt\": " + RenderReceiptJson(receipt) + ", \"client_address\": ";
  AppendText(out, receipt.client_address);
  // The text as received: readable when it is UTF-8 (null otherwise), and its bytes exactly.
  out += ", \"text\": ";
  if (IsUtf8(receipt.text)) {
    AppendText(out, receipt.text);
  } else {
    out += "null";
  }
  out += ", \"text_base64\": \"" + EncodeBase64(receipt.text) + "\"";
  out += ", \"licences\": [";
  for (std::size_t i = 0; i < receipt.licences.size(); ++i) {
    if (i > 0) out += ", ";
    out += RenderLicenceJson(receipt.licences[i]);
  }
  out += "], \"previous\": ";
  if (!previous) return out + "null, \"changes\": null}";
  out += std::to_string(previous->id) + ", \"compared_by\": ";
  AppendText(out, basis == PreviousBasis::kReference ? "reference" : "hardware_address");
  out += ", \"changes\": ";
  AppendChanges(out, DiffFacts(previous->readings, receipt.readings));
  return out + "}";
}

}  // namespace machinedata::serve
