// Writing entitlements and activations as JSON, by hand as the other answers are.
#include "render/entitlement_json.h"

#include "decode/json_writer.h"
#include "render/answer_json.h"
#include "render/receipt_json.h"

namespace machinedata::serve {
namespace {

void AppendText(std::string& out, std::string_view text) {
  AppendJsonString(out, text, JsonBytes::kUtf8);
}

void AppendTextOrNull(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "null";
  } else {
    AppendText(out, text);
  }
}

void AppendActivation(std::string& out, const store::Activation& activation) {
  out += "{\"id\": " + std::to_string(activation.id) + ", \"seat\": ";
  if (activation.seat_number == 0) {
    out += "null";
  } else {
    out += std::to_string(activation.seat_number);
  }
  out += ", \"receipt\": " + std::to_string(activation.receipt_id) +
         ", \"licence_serial\": " + std::to_string(activation.licence.serial) +
         ", \"licence_expires\": ";
  AppendTextOrNull(out, activation.licence.expires);
  out += ", \"activated\": ";
  AppendText(out, activation.activated_at);
  out += ", \"released\": ";
  AppendTextOrNull(out, activation.released_at);
  out += ", \"released_by\": ";
  AppendTextOrNull(out, activation.released_by);
  out += std::string(", \"may_have_drifted\": ") + (activation.may_have_drifted ? "true" : "false");
  out += "}";
}

void AppendEvent(std::string& out, const store::EntitlementEvent& event) {
  out += "{\"id\": " + std::to_string(event.id) + ", \"at\": ";
  AppendText(out, event.at);
  out += ", \"kind\": ";
  AppendText(out, event.kind);
  out += ", \"field\": ";
  AppendTextOrNull(out, event.field);
  out += ", \"old\": ";
  AppendTextOrNull(out, event.field.empty() ? std::string_view() : event.old_value);
  out += ", \"new\": ";
  AppendTextOrNull(out, event.field.empty() ? std::string_view() : event.new_value);
  out += ", \"seat\": ";
  out += event.seat_number == 0 ? "null" : std::to_string(event.seat_number);
  out += ", \"address\": ";
  AppendText(out, event.client_address);
  out += "}";
}

void AppendHistory(std::string& out, std::int64_t id, const store::EntitlementHistoryPage& page) {
  out += ", \"history\": [";
  for (std::size_t i = 0; i < page.events.size(); ++i) {
    if (i > 0) out += ", ";
    AppendEvent(out, page.events[i]);
  }
  out += "], \"history_older\": ";
  AppendTextOrNull(out, page.older == 0 ? std::string()
                                        : "/api/vendor/entitlements/" + std::to_string(id) +
                                              "?history_before=" + std::to_string(page.older));
}

}  // namespace

std::string RenderEntitlementJson(const store::Entitlement& entitlement, std::string_view key,
                                  const ActivationPage* activations,
                                  const store::EntitlementHistoryPage* history) {
  std::string out = "{\"id\": " + std::to_string(entitlement.id) + ", \"product\": ";
  AppendText(out, entitlement.product);
  out += ", \"seats\": " + std::to_string(entitlement.seats) +
         ", \"seats_used\": " + std::to_string(entitlement.seats_used) + ", \"features\": ";
  AppendFeatureArray(out, entitlement.features);
  out += ", \"tolerance\": " + std::to_string(entitlement.tolerance) + ", \"required_groups\": ";
  AppendGroupArray(out, entitlement.required_groups);
  out += ", \"expires\": ";
  AppendTextOrNull(out, entitlement.expires);
  out += ", \"lifetime\": " + std::to_string(entitlement.lifetime_days) +
         ", \"moves\": " + std::to_string(entitlement.moves_per_year) + ", \"reference\": ";
  AppendText(out, entitlement.reference);
  out += ", \"customer_name\": ";
  AppendText(out, entitlement.customer_name);
  out += ", \"customer_email\": ";
  AppendText(out, entitlement.customer_email);
  out += ", \"created\": ";
  AppendText(out, entitlement.created);
  out += std::string(", \"suspended\": ") + (entitlement.suspended ? "true" : "false");
  if (!key.empty()) {
    out += ", \"key\": ";
    AppendText(out, key);
  }
  if (activations != nullptr) {
    out += ", \"activations_total\": " + std::to_string(activations->total) +
           ", \"activations_page\": " + std::to_string(activations->page) +
           ", \"activations_page_size\": " + std::to_string(activations->page_size) +
           ", \"activations\": [";
    for (std::size_t i = 0; i < activations->activations.size(); ++i) {
      if (i > 0) out += ", ";
      AppendActivation(out, activations->activations[i]);
    }
    out += "]";
  }
  if (history != nullptr) AppendHistory(out, entitlement.id, *history);
  return out + "}";
}

std::string RenderEntitlementListJson(const std::vector<store::Entitlement>& entitlements,
                                      std::int64_t total, int page, int page_size) {
  return RenderPagedListJson(
      "entitlements", entitlements, total, page, page_size,
      [](const store::Entitlement& entitlement) { return RenderEntitlementJson(entitlement); });
}

std::string RenderActivatedJson(const store::IssuedLicence& licence, std::string_view receipt_code,
                                std::string_view private_link, std::int64_t seat, bool same_seat,
                                bool moved) {
  std::string out =
      "{\"licence\": " + RenderLicenceJson(licence, receipt_code) + ", \"private_link\": ";
  AppendTextOrNull(out, private_link);
  return out + ", \"seat\": " + std::to_string(seat) +
         ", \"same_seat\": " + (same_seat ? "true" : "false") +
         ", \"moved\": " + (moved ? "true" : "false") + "}";
}

std::string RenderGivenBackJson(std::int64_t seat) {
  return "{\"status\": 200, \"given_back\": true, \"seat\": " + std::to_string(seat) + "}";
}

std::string RenderSeatsJson(int status, std::string_view reason, std::string_view message,
                            const ActivationOutcome& outcome) {
  const std::vector<SeatView>& seats = outcome.seats;
  std::string out = RenderJsonError(status, reason, message);
  out.pop_back();  // its closing brace
  out += ", \"seats\": [";
  for (std::size_t i = 0; i < seats.size(); ++i) {
    out += (i > 0 ? ", {\"seat\": " : "{\"seat\": ") + std::to_string(seats[i].seat) +
           ", \"activated\": ";
    AppendText(out, seats[i].activated_at);
    out += ", \"differing_groups\": ";
    AppendGroupArray(out, seats[i].differing_groups);
    out += "}";
  }
  return out + "], \"seats_held\": " + std::to_string(outcome.seats_held) +
         ", \"seats_page\": " + std::to_string(outcome.seats_page) +
         ", \"seats_pages\": " + std::to_string(SeatPages(outcome.seats_held)) +
         ", \"moves_left\": " + std::to_string(outcome.moves_left) + "}";
}

}  // namespace machinedata::serve
