// The cells of the receipts' and the entitlements' exports, in the order of their columns.
#include "render/export_table.h"

#include "licence/feature_list.h"
#include "line/display_text.h"
#include "render/receipt_pages.h"

namespace machinedata::serve {
namespace {

// The small makers fix a cell's kind at the place where its value is chosen, so the writers never
// have to guess from the text how to treat it.
Cell Number(std::int64_t value) { return {CellKind::kNumber, std::to_string(value)}; }
// An empty number is how the table says "no value"; it is not the same as Number(0), which is a
// real zero.
Cell Empty() { return {CellKind::kNumber, ""}; }
Cell Text(std::string text) { return {CellKind::kText, std::move(text)}; }
Cell Chosen(std::string text) { return {CellKind::kChosen, std::move(text)}; }
Cell Time(std::string text) { return {CellKind::kTime, std::move(text)}; }

// One reading as a row: seven cells of the receipt and the reading, one for each fact slot, then
// two for the newest licence. Nothing ties a cell to its name but its position, so a change here
// needs the same change in ReceiptColumns. The index must be below readings.size(); the row shows
// it counted from 1.
ExportRow ReadingRow(const store::Receipt& receipt, std::size_t index) {
  const Reading& reading = receipt.readings[index];
  ExportRow row = {Number(receipt.id),
                   Time(receipt.received_at),
                   Chosen(receipt.reference),
                   Chosen(receipt.client_address),
                   Text(DecodeStatusName(receipt.status)),
                   Number(static_cast<std::int64_t>(index) + 1),
                   Chosen(EscapeForDisplay(reading.line))};
  // A reading without facts still writes a cell for every slot, or the licence cells after them
  // would slide under the facts' names.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    row.push_back(reading.facts ? Chosen(EscapeForDisplay((*reading.facts)[slot])) : Empty());
  }
  // Both branches add two cells, to keep the row as long as the header.
  if (receipt.licences.empty()) {
    row.insert(row.end(), {Empty(), Empty()});
  } else {
    // Licences are kept oldest first, so the last one is the newest.
    row.insert(row.end(),
               {Number(receipt.licences.back().serial), Chosen(receipt.licences.back().product)});
  }
  return row;
}

// The entitlement's first twelve columns, from its id to the suspended flag, written as 1 or 0.
ExportRow TermsRow(const store::Entitlement& entitlement) {
  return {Number(entitlement.id),
          Chosen(entitlement.reference),
          Chosen(entitlement.product),
          Number(entitlement.seats),
          Number(entitlement.seats_used),
          Text(FeatureList(entitlement.features)),
          Number(entitlement.tolerance),
          Time(entitlement.expires),
          Number(entitlement.lifetime_days),
          Number(entitlement.moves_per_year),
          Time(entitlement.created),
          Number(entitlement.suspended ? 1 : 0)};
}

// The activation's columns: as many as ActivationCells writes.
constexpr std::size_t kActivationColumns = 9;

ExportRow ActivationCells(const store::Activation& activation) {
  // Seat number 0 means that the activation has no number, so it becomes an empty cell and not a
  // seat 0.
  return {Number(activation.id),
          activation.seat_number == 0 ? Empty() : Number(activation.seat_number),
          Time(activation.activated_at),
          Number(activation.receipt_id),
          Number(activation.licence.serial),
          Time(activation.licence.expires),
          Time(activation.released_at),
          Text(activation.released_by),
          Number(activation.may_have_drifted ? 1 : 0)};
}

}  // namespace

std::vector<std::string> ReceiptColumns() {
  std::vector<std::string> columns = {"id",     "received_at", "reference", "client_address",
                                      "status", "reading",     "line"};
  columns.insert(columns.end(), std::begin(kFactNames), std::end(kFactNames));
  columns.insert(columns.end(), {"licence_serial", "licence_product"});
  return columns;
}

// A receipt gives as many rows as it has readings: two readings repeat its id and licence twice,
// and no readings give no row.
std::vector<ExportRow> ReceiptRows(const std::vector<store::Receipt>& receipts) {
  std::vector<ExportRow> rows;
  for (const store::Receipt& receipt : receipts) {
    for (std::size_t i = 0; i < receipt.readings.size(); ++i)
      rows.push_back(ReadingRow(receipt, i));
  }
  return rows;
}

std::vector<std::string> EntitlementColumns() {
  return {
      "entitlement",      "reference",      "product",         "seats",          "seats_used",
      "features",         "tolerance",      "expires",         "lifetime_days",  "moves_per_year",
      "created",          "suspended",      "activation",      "seat",           "activated_at",
      "receipt",          "licence_serial", "licence_expires", "released_at",    "released_by",
      "may_have_drifted", "customer_name",  "customer_email",  "required_groups"};
}

// Each row is put together from three parts: 12 cells of terms, 9 of the activation and 3 of the
// customer and groups, 24 in all like EntitlementColumns. An entitlement with three activations
// repeats its terms in three rows, so adding up the seats column over rows counts them three
// times.
std::vector<ExportRow> EntitlementRows(
    const std::vector<EntitlementWithActivations>& entitlements) {
  std::vector<ExportRow> rows;
  for (const auto& [entitlement, activations] : entitlements) {
    const ExportRow terms = TermsRow(entitlement);
    const ExportRow added = {Chosen(entitlement.customer_name), Chosen(entitlement.customer_email),
                             Text(GroupKeyList(entitlement.required_groups))};
    std::vector<ExportRow> seats;
    for (const store::Activation& activation : activations) {
      seats.push_back(ActivationCells(activation));
    }
    if (seats.empty()) seats.push_back(ExportRow(kActivationColumns, Empty()));
    for (ExportRow& row : seats) {
      // Terms and the added cells are copied, since the entitlement's next row needs them again;
      // only the finished row is moved away.
      row.insert(row.begin(), terms.begin(), terms.end());
      row.insert(row.end(), added.begin(), added.end());
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace machinedata::serve
