// Writing entitlements and activations as JSON, with the JSON writer as the other answers are.
#include "render/entitlement_json.h"

#include "licence/feature_list.h"
#include "render/answer_json.h"
#include "render/receipt_json.h"

namespace machinedata::serve {
namespace {

// A seat's number within its entitlement, null when it has none.
void WriteSeatNumber(JsonWriter& json, std::int64_t seat_number) {
  if (seat_number == 0) {
    json.Null();
  } else {
    json.Integer(seat_number);
  }
}

// The caller has an array open, and this adds one complete object to it. A date or releaser that
// is empty in the record goes out through StringOrNull, so an activation still holding its seat
// has null for both "released" and "released_by".
void WriteActivation(JsonWriter& json, const store::Activation& activation) {
  json.BeginObject().Key("id").Integer(activation.id);
  // Key hands back the writer, so the helper puts its one value, a number or null, straight after
  // the key. A key written without a value would leave the JSON malformed.
  WriteSeatNumber(json.Key("seat"), activation.seat_number);
  json.Key("receipt").Integer(activation.receipt_id);
  json.Key("licence_serial").Integer(activation.licence.serial);
  json.Key("licence_expires").StringOrNull(activation.licence.expires);
  json.Key("activated").String(activation.activated_at);
  json.Key("released").StringOrNull(activation.released_at);
  json.Key("released_by").StringOrNull(activation.released_by);
  json.Key("may_have_drifted").Bool(activation.may_have_drifted).EndObject();
}

// One change as an object of the history array. The address is written as a string even when it is
// empty, unlike the field and its values, which may be null.
void WriteEvent(JsonWriter& json, const store::EntitlementEvent& event) {
  // An event that names no field has no old or new value to report, so both are written as null
  // whatever the record holds. A reader should look at "field" first: an empty old value of a
  // named field goes through the same StringOrNull.
  const bool changed_field = !event.field.empty();
  json.BeginObject().Key("id").Integer(event.id).Key("at").String(event.at);
  json.Key("kind").String(event.kind).Key("field").StringOrNull(event.field);
  json.Key("old").StringOrNull(changed_field ? std::string_view(event.old_value) : "");
  json.Key("new").StringOrNull(changed_field ? std::string_view(event.new_value) : "");
  WriteSeatNumber(json.Key("seat"), event.seat_number);
  json.Key("address").String(event.client_address).EndObject();
}

// Adds two members to the entitlement's object, which the caller has opened and closes itself.
// Events keep the order they have in the page.
void WriteHistory(JsonWriter& json, std::int64_t id, const store::EntitlementHistoryPage& page) {
  json.Key("history").BeginArray();
  for (const store::EntitlementEvent& event : page.events) WriteEvent(json, event);
  json.EndArray().Key("history_older");
  // A page.older of 0 means no older changes, and the empty string then stands for null. Otherwise
  // the address carries the point to go on from: entitlement 12 with older 340 gives
  // "/api/vendor/entitlements/12?history_before=340".
  json.StringOrNull(page.older == 0 ? std::string()
                                    : "/api/vendor/entitlements/" + std::to_string(id) +
                                          "?history_before=" + std::to_string(page.older));
}

// Adds its members to the object the caller has open. The total counts the entitlement's
// activations over all pages, while the array holds just this page's, so the two differ as soon as
// there is more than one page.
void WriteActivationPage(JsonWriter& json, const ActivationPage& page) {
  json.Key("activations_total").Integer(page.total).Key("activations_page").Integer(page.page);
  json.Key("activations_page_size").Integer(page.page_size).Key("activations").BeginArray();
  for (const store::Activation& activation : page.activations) WriteActivation(json, activation);
  json.EndArray();
}

// Both the single answer and the list go through here, so a member added here appears in both. The
// key, the activations and the history are optional: an empty key or a null pointer leaves the
// member out altogether instead of writing null.
void WriteEntitlement(JsonWriter& json, const store::Entitlement& entitlement, std::string_view key,
                      const ActivationPage* activations,
                      const store::EntitlementHistoryPage* history) {
  json.BeginObject().Key("id").Integer(entitlement.id).Key("product").String(entitlement.product);
  json.Key("seats").Integer(entitlement.seats).Key("seats_used").Integer(entitlement.seats_used);
  WriteFeatureArray(json.Key("features"), entitlement.features);
  json.Key("tolerance").Integer(entitlement.tolerance);
  WriteGroupKeyArray(json.Key("required_groups"), entitlement.required_groups);
  json.Key("expires").StringOrNull(entitlement.expires);
  json.Key("lifetime").Integer(entitlement.lifetime_days);
  json.Key("moves").Integer(entitlement.moves_per_year);
  json.Key("reference").String(entitlement.reference);
  json.Key("customer_name").String(entitlement.customer_name);
  json.Key("customer_email").String(entitlement.customer_email);
  json.Key("created").String(entitlement.created);
  json.Key("suspended").Bool(entitlement.suspended);
  if (!key.empty()) json.Key("key").String(key);
  if (activations != nullptr) WriteActivationPage(json, *activations);
  if (history != nullptr) WriteHistory(json, entitlement.id, *history);
  json.EndObject();
}

}  // namespace

// The writer appends to the string it was given, so that string is declared first and is complete
// once the entitlement's object has been closed.
std::string RenderEntitlementJson(const store::Entitlement& entitlement, std::string_view key,
                                  const ActivationPage* activations,
                                  const store::EntitlementHistoryPage* history) {
  std::string out;
  JsonWriter json(out);
  WriteEntitlement(json, entitlement, key, activations, history);
  return out;
}

std::string RenderEntitlementListJson(const std::vector<store::Entitlement>& entitlements,
                                      std::int64_t total, int page, int page_size) {
  return RenderPagedListJson("entitlements", entitlements, total, page, page_size,
                             [](JsonWriter& json, const store::Entitlement& entitlement) {
                               // Entries of a list carry neither key, activations nor history;
                               // those come with the answer for a single entitlement.
                               WriteEntitlement(json, entitlement, {}, nullptr, nullptr);
                             });
}

// The licence is nested under its own key by WriteLicenceJson, and the members about the seat
// follow beside it. The seat is written as a plain integer, not through WriteSeatNumber, so 0
// would appear as 0 and not as null.
std::string RenderActivatedJson(const store::IssuedLicence& licence, std::string_view receipt_code,
                                std::string_view private_link, std::int64_t seat, bool same_seat,
                                bool moved) {
  std::string out;
  JsonWriter json(out);
  WriteLicenceJson(json.BeginObject().Key("licence"), licence, receipt_code);
  json.Key("private_link").StringOrNull(private_link).Key("seat").Integer(seat);
  json.Key("same_seat").Bool(same_seat).Key("moved").Bool(moved).EndObject();
  return out;
}

// The status in the body is fixed at 200, as this object answers a seat that was given back.
std::string RenderGivenBackJson(std::int64_t seat) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("status").Integer(200).Key("given_back").Bool(true);
  json.Key("seat").Integer(seat).EndObject();
  return out;
}

std::string RenderSeatsJson(int status, std::string_view reason, std::string_view message,
                            const ActivationOutcome& outcome) {
  std::string out;
  JsonWriter json(out);
  // The error members go into the object opened here, which stays open so that the seats can
  // follow them.
  WriteJsonErrorMembers(json.BeginObject(), status, reason, message);
  json.Key("seats").BeginArray();
  for (const SeatView& seat : outcome.seats) {
    json.BeginObject().Key("seat").Integer(seat.seat).Key("activated").String(seat.activated_at);
    WriteGroupKeyArray(json.Key("differing_groups"), seat.differing_groups);
    json.EndObject();
  }
  // seats_held counts over all pages, while the array above has the seats of one page. The number
  // of pages is worked out from that count by SeatPages, so it need not be passed in.
  json.EndArray().Key("seats_held").Integer(outcome.seats_held);
  json.Key("seats_page").Integer(outcome.seats_page);
  json.Key("seats_pages").Integer(SeatPages(outcome.seats_held));
  json.Key("moves_left").Integer(outcome.moves_left).EndObject();
  return out;
}

}  // namespace machinedata::serve
