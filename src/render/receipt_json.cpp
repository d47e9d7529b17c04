// Writing the receipts' JSON: texts as UTF-8, the program's bytes one by one, a received text also
// in Base64.
#include "render/receipt_json.h"

#include <cstdint>

#include "business/private_links.h"
#include "decode/decode_json.h"
#include "decode/fact_diff.h"
#include "decode/json_writer.h"
#include "decode/utf8.h"
#include "licence/feature_list.h"
#include "line/base64.h"

namespace machinedata::serve {
namespace {

// Steps through the text one sequence at a time; a length of 0 marks bytes that start no valid
// sequence. An empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void WriteChanges(JsonWriter& json, const std::vector<FactChange>& changes) {
  json.BeginArray();
  for (const FactChange& change : changes) {
    // Slots count from 1 and kFactNames from 0.
    json.BeginObject().Key("fact").String(kFactNames[change.slot - 1]);
    // The pairs hold pointers, so the lists of values are not copied just to be written under two
    // names.
    for (const auto& [name, values] :
         {std::make_pair("before", &change.before), std::make_pair("after", &change.after)}) {
      json.Key(name).BeginArray();
      // A fact's value need not be UTF-8, so it is written byte by byte.
      for (const std::string& value : *values) json.String(value, JsonBytes::kEachByte);
      json.EndArray();
    }
    json.Key("certain").Bool(change.certain).EndObject();
  }
  json.EndArray();
}

void WriteLicences(JsonWriter& json, const Receipt& receipt) {
  json.Key("licences").BeginArray();
  for (const IssuedLicence& licence : receipt.licences) WriteLicenceJson(json, licence);
  json.EndArray();
}

// An empty private_link selects the vendor's form, with the id; a given one selects the
// customer's, with the link and no id. The two tests of private_link must stay opposite, or a
// customer would see the receipt's number.
void WriteReceiptJson(JsonWriter& json, const Receipt& receipt, std::string_view private_link) {
  json.BeginObject();
  if (private_link.empty()) json.Key("id").Integer(receipt.id);
  json.Key("receipt_code").StringOrNull(ReceiptCode(receipt.private_link_hash));
  json.Key("received_at").String(receipt.received_at).Key("reference").String(receipt.reference);
  json.Key("status").String(DecodeStatusName(receipt.status));
  // The top-level line and facts are filled only when there is exactly one reading. With none or
  // several they are null, and the readings array tells the whole story.
  if (receipt.readings.size() == 1) {
    WriteLineAndFactsJson(json, receipt.readings.front());
  } else {
    json.Key("line").Null().Key("facts").Null();
  }
  WriteReadingsJson(json, receipt.readings);
  json.Key("licence");
  if (receipt.licences.empty()) {
    json.Null();
  } else {
    // The last licence is the newest. Only its serial and product go here; the full licences are
    // written by WriteLicences.
    const IssuedLicence& newest = receipt.licences.back();
    json.BeginObject().Key("serial").Integer(newest.serial);
    json.Key("product").String(newest.product).EndObject();
  }
  if (!private_link.empty()) json.Key("private_link").String(private_link);
  json.EndObject();
}

}  // namespace

void WriteLicenceJson(JsonWriter& json, const IssuedLicence& licence,
                      std::string_view receipt_code) {
  json.BeginObject();
  // Exactly one of the two names is written, so a reader can tell the answers apart by which one
  // is present.
  if (receipt_code.empty()) {
    json.Key("receipt").Integer(licence.receipt_id);
  } else {
    json.Key("receipt_code").String(receipt_code);
  }
  json.Key("serial").Integer(licence.serial).Key("product").String(licence.product);
  // An empty expiry becomes null, the JSON form of a licence that never expires.
  json.Key("issued").String(licence.issued).Key("expires").StringOrNull(licence.expires);
  WriteFeatureArray(json.Key("features"), licence.features);
  json.Key("tolerance").Integer(licence.tolerance).Key("key_id").Integer(licence.key_id);
  json.Key("licence").String(licence.text).EndObject();
}

std::string RenderReceiptJson(const Receipt& receipt, std::string_view private_link) {
  std::string out;
  JsonWriter json(out);
  WriteReceiptJson(json, receipt, private_link);
  return out;
}

std::string RenderLicenceJson(const IssuedLicence& licence) {
  std::string out;
  JsonWriter json(out);
  WriteLicenceJson(json, licence);
  return out;
}

std::string RenderLicenceListJson(const Receipt& receipt) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("receipt").Integer(receipt.id);
  WriteLicences(json, receipt);
  json.EndObject();
  return out;
}

std::string RenderReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total,
                                  int page, int page_size) {
  // The empty link passed for each receipt makes the list use the vendor's form, with ids.
  return RenderPagedListJson(
      "receipts", receipts, total, page, page_size,
      [](JsonWriter& json, const Receipt& receipt) { WriteReceiptJson(json, receipt, {}); });
}

std::string RenderReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                                    PreviousBasis basis) {
  std::string out;
  JsonWriter json(out);
  // This opens the outer object and leaves it open: WriteReceiptJson closes only the object it
  // begins itself. Each return below must therefore close the outer one.
  WriteReceiptJson(json.BeginObject().Key("receipt"), receipt, {});
  json.Key("client_address").String(receipt.client_address);
  // The text as received: readable when it is UTF-8 (null otherwise), and its bytes exactly.
  json.Key("text");
  // A JSON string holds Unicode text, so other bytes cannot be put there without changing them;
  // the Base64 below carries them exactly.
  if (IsUtf8(receipt.text)) {
    json.String(receipt.text);
  } else {
    json.Null();
  }
  json.Key("text_base64").String(EncodeBase64(receipt.text));
  // The nested receipt names only its newest licence; this adds them all.
  WriteLicences(json, receipt);
  json.Key("previous");
  // Without a previous receipt, previous and changes are both null, compared_by is left out, and
  // basis is not looked at.
  if (!previous) {
    json.Null().Key("changes").Null().EndObject();
    return out;
  }
  json.Integer(previous->id).Key("compared_by");
  json.String(basis == PreviousBasis::kReference ? "reference" : "hardware_address");
  // The previous readings go first, so that "before" holds the older values and "after" those of
  // this receipt.
  WriteChanges(json.Key("changes"), DiffFacts(previous->readings, receipt.readings));
  json.EndObject();
  return out;
}

}  // namespace machinedata::serve
