// The customer's activation routes: the form, its post, and the same over JSON. A key is taken
// only from a form's or a JSON body, never from the URL, where logs and histories keep it.
#include <cstdlib>

#include "business/activation.h"
#include "decode/decode_json.h"
#include "render/activation_pages.h"
#include "render/entitlement_json.h"
#include "render/html_pages.h"
#include "render/json_answers.h"
#include "render/refusals.h"
#include "serve/replies.h"
#include "serve/routes.h"
#include "serve/text_request.h"

namespace machinedata::serve {
namespace {

using http::kHtmlType;
using http::MediaTypeIs;

// Whether the URL's query names a key: the request's parameters hold more keys than its body.
bool KeyInQuery(const HttpRequest& request) {
  std::vector<std::pair<std::string, std::string>> body;
  if (MediaTypeIs(request.Header("Content-Type"), "application/x-www-form-urlencoded")) {
    http::AppendFormParameters(request.body, body);
  }
  const auto keys = [](const std::vector<std::pair<std::string, std::string>>& params) {
    int count = 0;
    for (const auto& [name, value] : params) count += name == "key" ? 1 : 0;
    return count;
  };
  return keys(request.params) > keys(body);
}

std::int64_t SeatNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 18) return 0;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

HttpResponse WithThrottle(HttpResponse response, const ActivationOutcome& outcome) {
  if (outcome.refusal == Refusal::kActivateThrottled) {
    return response.Header("Retry-After", std::to_string(outcome.throttle_seconds));
  }
  return WithRetryAfter(std::move(response), outcome.refusal);
}

}  // namespace

HttpResponse Routes::GetActivatePage(const HttpRequest& request) {
  if (KeyInQuery(request)) {
    return Refuse(request, Audience::kCustomer, Refusal::kActivateKeyInQuery);
  }
  return Reply(200, kHtmlType, RenderActivatePage(LanguageOf(request), ActivateForm{}));
}

HttpResponse Routes::PostActivateForm(const HttpRequest& request) {
  const Language language = LanguageOf(request);
  if (KeyInQuery(request)) {
    return Refuse(request, Audience::kCustomer, Refusal::kActivateKeyInQuery);
  }
  ActivateForm form;
  if (MediaTypeIs(request.Header("Content-Type"), "multipart/form-data")) {
    form.refusal = Refusal::kMultipart;
    return Reply(StatusOf(form.refusal), kHtmlType, RenderActivatePage(language, form));
  }
  const ActivationRequest asked{request.Param("key"), request.Param("text"),
                                SeatNumber(request.Param("move"))};
  const ActivationOutcome outcome =
      Activate({store_, settings_.licence, key_throttle_, ClientOf(request), TodayInDays()}, asked);
  if (outcome.refusal == Refusal::kNone) {
    return Reply(200, kHtmlType,
                 RenderActivatedPage(language, outcome.receipt, outcome.private_link_token,
                                     outcome.same_seat, outcome.moved));
  }
  form.key = asked.key;
  form.text = asked.text;
  form.refusal = outcome.refusal;
  form.error = outcome.decoded.error_kind;
  form.seats = outcome.seats;
  form.moves_left = outcome.refusal == Refusal::kActivateSeatsUsed ? outcome.moves_left : 0;
  form.licences_expire = outcome.licences_expire;
  return WithThrottle(
      Reply(StatusOf(outcome.refusal, form.error), kHtmlType, RenderActivatePage(language, form)),
      outcome);
}

// Only a JSON body: a page of another site cannot send one without the browser asking first.
HttpResponse Routes::PostApiActivate(const HttpRequest& request) {
  if (KeyInQuery(request)) {
    return Refuse(request, Audience::kVendorApi, Refusal::kActivateKeyInQuery);
  }
  if (!MediaTypeIs(request.Header("Content-Type"), "application/json")) {
    return JsonError(415, "unsupported_media_type",
                     "send the key and the text as application/json");
  }
  ActivationFields fields;
  std::string error;
  if (!ParseJsonActivationRequest(request.body, fields, error)) {
    return JsonError(400, "bad_json", error);
  }
  const ActivationOutcome outcome =
      Activate({store_, settings_.licence, key_throttle_, ClientOf(request), TodayInDays()},
               {fields.key, fields.text, SeatNumber(fields.move)});
  if (outcome.refusal == Refusal::kNone) {
    const std::string link =
        outcome.private_link_token.empty() ? std::string() : "/r/" + outcome.private_link_token;
    return Json(outcome.same_seat ? 200 : 201,
                RenderActivatedJson(outcome.licence, link, outcome.same_seat, outcome.moved));
  }
  const DecodeError decode_error = outcome.decoded.error_kind;
  const int status = StatusOf(outcome.refusal, decode_error);
  if (outcome.refusal == Refusal::kUnreadable && status == 422) {
    return Json(status, DecodeResultJson(outcome.decoded));
  }
  const std::string_view message = RefusalMessage(outcome.refusal, decode_error);
  const std::string_view reason = RefusalReason(outcome.refusal);
  return WithThrottle(
      Json(status, outcome.seats.empty() ? RenderJsonError(status, reason, message)
                                         : RenderSeatsJson(status, reason, message, outcome.seats,
                                                           outcome.moves_left)),
      outcome);
}

}  // namespace machinedata::serve
