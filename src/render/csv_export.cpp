// Writing receipts as CSV: every field quoted, fields a client could have chosen guarded against
// formulas.
#include "render/csv_export.h"

#include <algorithm>

#include "licence/feature_list.h"
#include "line/display_text.h"
#include "render/receipt_pages.h"

namespace machinedata::serve {
namespace {

std::string CsvField(std::string_view text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// A whole decimal number such as "-817": a spreadsheet program reads it as that number.
bool IsNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether a spreadsheet program could take the text for a formula: it begins with = + - @ or a
// tab or line break, after any spaces, which spreadsheets trim; or with a no-break or ideographic
// space, or a full-width or small = + - @, which some fold to ASCII. A whole number is a number.
bool BeginsLikeAFormula(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty() || IsNumber(text)) return false;
  if (std::string_view("=+-@\t\r\n").find(text[0]) != std::string_view::npos) return true;
  for (const std::string_view folded : {"\u00A0", "\u3000", "\uFF1D", "\uFF0B", "\uFF0D", "\uFF20",
                                        "\uFE66", "\uFE62", "\uFE63", "\uFE6B"}) {
    if (text.substr(0, folded.size()) == folded) return true;
  }
  return false;
}

// A field a client could have chosen (its reference, its address, the facts of its text): one
// that begins like a formula gets an apostrophe in front, so that a spreadsheet program shows it
// instead of computing it.
std::string CsvTypedField(std::string_view text) {
  if (BeginsLikeAFormula(text)) return CsvField("'" + std::string(text));
  return CsvField(text);
}

}  // namespace

std::string RenderReceiptsCsv(const std::vector<Receipt>& receipts) {
  return RenderCsvHeader() + RenderCsvRows(receipts);
}

std::string RenderCsvHeader() {
  std::string csv = "id,received_at,reference,client_address,status,reading,line";
  for (const char* name : kFactNames) csv += std::string(",") + name;
  return csv + ",licence_serial,licence_product\r\n";
}

std::string RenderCsvRows(const std::vector<Receipt>& receipts) {
  std::string csv;
  for (const Receipt& receipt : receipts) {
    const IssuedLicence* newest = receipt.licences.empty() ? nullptr : &receipt.licences.back();
    for (std::size_t i = 0; i < receipt.readings.size(); ++i) {
      const Reading& reading = receipt.readings[i];
      csv += std::to_string(receipt.id) + "," + CsvField(receipt.received_at) + "," +
             CsvTypedField(receipt.reference) + "," + CsvTypedField(receipt.client_address) + "," +
             CsvField(DecodeStatusName(receipt.status)) + "," + std::to_string(i + 1) + "," +
             CsvTypedField(EscapeForDisplay(reading.line));
      for (int slot = 0; slot < kSlotCount; ++slot) {
        csv += ",";
        if (reading.facts) csv += CsvTypedField(EscapeForDisplay((*reading.facts)[slot]));
      }
      csv += ",";
      if (newest) csv += std::to_string(newest->serial) + "," + CsvTypedField(newest->product);
      if (!newest) csv += ",";
      csv += "\r\n";
    }
  }
  return csv;
}

std::string RenderEntitlementsCsvHeader() {
  return "entitlement,reference,product,seats,seats_used,features,tolerance,expires,lifetime_days,"
         "moves_per_year,created,suspended,activation,seat,activated_at,receipt,licence_serial,"
         "licence_expires,released_at,released_by,may_have_drifted\r\n";
}

std::string RenderEntitlementsCsvRows(const std::vector<EntitlementWithActivations>& entitlements) {
  std::string csv;
  for (const auto& [entitlement, activations] : entitlements) {
    const std::string terms =
        std::to_string(entitlement.id) + "," + CsvTypedField(entitlement.reference) + "," +
        CsvTypedField(entitlement.product) + "," + std::to_string(entitlement.seats) + "," +
        std::to_string(entitlement.seats_used) + "," + CsvField(FeatureList(entitlement.features)) +
        "," + std::to_string(entitlement.tolerance) + "," + CsvField(entitlement.expires) + "," +
        std::to_string(entitlement.lifetime_days) + "," +
        std::to_string(entitlement.moves_per_year) + "," + CsvField(entitlement.created) + "," +
        (entitlement.suspended ? "1" : "0");
    if (activations.empty()) csv += terms + ",,,,,,,,,\r\n";
    for (const store::Activation& activation : activations) {
      const std::string seat =
          activation.seat_number == 0 ? std::string() : std::to_string(activation.seat_number);
      csv += terms + "," + std::to_string(activation.id) + "," + seat + "," +
             CsvField(activation.activated_at) + "," + std::to_string(activation.receipt_id) + "," +
             std::to_string(activation.licence.serial) + "," +
             CsvField(activation.licence.expires) + "," + CsvField(activation.released_at) + "," +
             CsvField(activation.released_by) + "," + (activation.may_have_drifted ? "1" : "0") +
             "\r\n";
    }
  }
  return csv;
}

std::string RenderEntitlementHistoryCsvHeader() {
  return "entitlement,change,at,kind,field,old_value,new_value,seat,client_address\r\n";
}

std::string RenderEntitlementHistoryCsvRows(const std::vector<store::EntitlementEvent>& events) {
  std::string csv;
  for (const store::EntitlementEvent& event : events) {
    csv += std::to_string(event.entitlement_id) + "," + std::to_string(event.id) + "," +
           CsvField(event.at) + "," + CsvField(event.kind) + "," + CsvField(event.field) + "," +
           CsvTypedField(event.old_value) + "," + CsvTypedField(event.new_value) + "," +
           (event.seat_number == 0 ? std::string() : std::to_string(event.seat_number)) + "," +
           CsvTypedField(event.client_address) + "\r\n";
  }
  return csv;
}

}  // namespace machinedata::serve
