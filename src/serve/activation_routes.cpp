// The customer's activation routes: the form, its post, and the same over JSON; a machine's seat
// given back over JSON. A key is taken only from a form's or a JSON body; the route table refuses
// one in the URL.
#include <algorithm>
#include <cstdlib>

#include "business/activation.h"
#include "business/give_back.h"
#include "business/private_links.h"
#include "decode/decode_json.h"
#include "decode/json_reader.h"
#include "render/activation_pages.h"
#include "render/entitlement_json.h"
#include "render/receipt_json.h"
#include "render/receipt_pages.h"
#include "render/refusals.h"
#include "serve/replies.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

using http::kHtmlType;

// Reads {"key": "...", "text": "...", "move": 3}, "move" optional and no other member.
bool ParseJsonActivationRequest(std::string_view body, ActivationFields& fields,
                                std::string& error) {
  JsonReader reader(body);
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "key") return reader.String(fields.key);
    if (name == "text") return reader.String(fields.text);
    if (name == "seats_page") return reader.Digits(fields.seats_page);
    return name == "move" && reader.Digits(fields.move);
  });
  error = read ? ""
               : "the body must be a JSON object with \"key\" and \"text\" (strings) and "
                 "optionally \"move\" (the number of the seat to move to this machine) and "
                 "\"seats_page\" (the page of the seats listed when every seat is held)";
  return read;
}

// Eighteen digits fit in 64 bits, so strtoll cannot overflow. No number gives 0, and so does one
// that is too long. The form's value comes here unchecked, and a text that does not begin with a
// number also gives 0.
std::int64_t SeatNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 18) return 0;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

int SeatsPage(const std::string& digits) {
  return static_cast<int>(std::clamp<std::int64_t>(SeatNumber(digits), 1, kSeatListPages));
}

HttpResponse WithThrottle(HttpResponse response, Refusal refusal, int throttle_seconds) {
  if (refusal == Refusal::kActivateThrottled) {
    return response.Header("Retry-After", std::to_string(throttle_seconds));
  }
  return WithRetryAfter(std::move(response), refusal);
}

// The JSON of a refusal to activate or to give back: an unreadable text's decoder answer, or the
// refusal's object, with the seats when every one is held by another machine.
HttpResponse JsonActivationRefusal(Refusal refusal, const DecodeResult& decoded,
                                   int throttle_seconds, const ActivationOutcome* seats = nullptr) {
  const DecodeError decode_error = decoded.error_kind;
  const int status = StatusOf(refusal, decode_error);
  if (refusal == Refusal::kUnreadable && status == 422) {
    return Json(status, DecodeResultJson(decoded));
  }
  const std::string_view message = RefusalMessage(refusal, decode_error);
  const std::string_view reason = RefusalReason(refusal);
  return WithThrottle(Json(status, seats == nullptr || seats->seats.empty()
                                       ? RenderJsonError(status, reason, message)
                                       : RenderSeatsJson(status, reason, message, *seats)),
                      refusal, throttle_seconds);
}

// Reads {"key": "...", "text": "..."} and no other member.
bool ParseJsonGiveBackRequest(std::string_view body, GiveBackRequest& fields, std::string& error) {
  JsonReader reader(body);
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "key") return reader.String(fields.key);
    return name == "text" && reader.String(fields.text);
  });
  error = read ? "" : "the body must be a JSON object with \"key\" and \"text\" (strings)";
  return read;
}

}  // namespace

HttpResponse Routes::GetActivatePage(const HttpRequest& request) {
  // Without a key to sign with, the page says so before anything is filled in.
  ActivateForm form;
  if (!settings_.licence.key) form.refusal = Refusal::kActivateOff;
  return Reply(200, kHtmlType, RenderActivatePage(LanguageOf(request), form));
}

HttpResponse Routes::PostActivateForm(const HttpRequest& request) {
  const Language language = LanguageOf(request);
  // The seat list's page buttons send the form too, with a seat perhaps ticked: turning a page
  // moves nothing.
  const std::string seats_page = request.Param("seats_page");
  const ActivationRequest asked{request.Param("key"), request.Param("text"),
                                seats_page.empty() ? SeatNumber(request.Param("move")) : 0,
                                SeatsPage(seats_page)};
  const ActivationOutcome outcome =
      Activate({store_, settings_.licence, key_throttle_, ClientOf(request), TodayInDays()}, asked);
  if (outcome.refusal == Refusal::kNone) {
    return Reply(200, kHtmlType,
                 RenderActivatedPage(language, outcome.receipt, outcome.private_link_token,
                                     outcome.seat, outcome.same_seat, outcome.moved));
  }
  ActivateForm form;
  form.key = asked.key;
  form.text = asked.text;
  form.refusal = outcome.refusal;
  form.error = outcome.decoded.error_kind;
  form.seats = outcome.seats;
  form.seats_page = outcome.seats_page;
  form.seats_held = outcome.seats_held;
  form.moves_left = outcome.refusal == Refusal::kActivateSeatsUsed ? outcome.moves_left : 0;
  form.licences_expire = outcome.licences_expire;
  return WithThrottle(
      Reply(StatusOf(outcome.refusal, form.error), kHtmlType, RenderActivatePage(language, form)),
      outcome.refusal, outcome.throttle_seconds);
}

// The activation form again, the refusal above it; a multipart body is not read.
HttpResponse Routes::ActivateFormRefusal(const HttpRequest& request, Refusal refusal) {
  // For a multipart body the parameters are not asked for, so the form comes back with both fields
  // empty.
  const bool read = refusal != Refusal::kMultipart;
  const std::string key = read ? request.Param("key") : "";
  const std::string text = read ? request.Param("text") : "";
  ActivateForm form;
  form.key = key;
  form.text = text;
  form.refusal = refusal;
  return WithRetryAfter(
      Reply(StatusOf(refusal), kHtmlType, RenderActivatePage(LanguageOf(request), form)), refusal);
}

// Only a JSON body (the route takes no other): a page of another site cannot send one without the
// browser asking first.
HttpResponse Routes::PostApiActivate(const HttpRequest& request) {
  ActivationFields fields;
  std::string error;
  if (!ParseJsonActivationRequest(request.body, fields, error)) {
    return JsonRefusal(Refusal::kBadJson, error);
  }
  const ActivationOutcome outcome =
      Activate({store_, settings_.licence, key_throttle_, ClientOf(request), TodayInDays()},
               {fields.key, fields.text, SeatNumber(fields.move), SeatsPage(fields.seats_page)});
  if (outcome.refusal == Refusal::kNone) {
    const std::string link =
        outcome.private_link_token.empty() ? std::string() : "/r/" + outcome.private_link_token;
    return Json(outcome.same_seat ? 200 : 201,
                RenderActivatedJson(outcome.licence, ReceiptCode(outcome.receipt.private_link_hash),
                                    link, outcome.seat, outcome.same_seat, outcome.moved));
  }
  return JsonActivationRefusal(outcome.refusal, outcome.decoded, outcome.throttle_seconds,
                               &outcome);
}

// The machine gives its seat back: its text and the key, as JSON only, as for activating.
HttpResponse Routes::PostApiDeactivate(const HttpRequest& request) {
  GiveBackRequest asked;
  std::string error;
  if (!ParseJsonGiveBackRequest(request.body, asked, error)) {
    return JsonRefusal(Refusal::kBadJson, error);
  }
  const GiveBackOutcome outcome =
      GiveBack({store_, settings_.licence, key_throttle_, ClientOf(request), TodayInDays()}, asked);
  if (outcome.refusal == Refusal::kNone) return Json(200, RenderGivenBackJson(outcome.seat));
  return JsonActivationRefusal(outcome.refusal, outcome.decoded, outcome.throttle_seconds);
}

}  // namespace machinedata::serve
