// The answers' small pieces.
#include "serve/replies.h"

#include <cstdlib>

#include "render/receipt_json.h"
#include "render/refusals.h"

namespace machinedata::serve {

http::HttpResponse Reply(int status, std::string content_type, std::string body) {
  http::HttpResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

http::HttpResponse Json(int status, std::string body) {
  return Reply(status, http::kJsonType, std::move(body));
}

http::HttpResponse JsonError(int status, std::string_view reason, std::string_view message,
                             std::string_view field) {
  return Json(status, RenderJsonError(status, reason, message, field));
}

http::HttpResponse JsonRefusal(Refusal refusal, DecodeError error) {
  return JsonError(StatusOf(refusal, error), RefusalReason(refusal),
                   RefusalMessage(refusal, error));
}

http::HttpResponse JsonRefusal(Refusal refusal, std::string_view because, std::string_view field) {
  return JsonError(StatusOf(refusal), RefusalReason(refusal), because, field);
}

http::HttpResponse WithRetryAfter(http::HttpResponse response, Refusal refusal) {
  // An empty string from the table means that the refusal names no wait, and the response then
  // goes back without the header.
  const std::string_view seconds = RetryAfterSeconds(refusal);
  if (!seconds.empty()) response.Header("Retry-After", std::string(seconds));
  return response;
}

int PageOf(const http::HttpRequest& request) {
  // strtol gives 0 for a text without a leading number and the largest long for one too big to
  // hold, so both fall outside the range below and give page 1. It stops at the first character
  // that is no digit: "7abc" asks for page 7, while "0", "-3" and "1000001" give page 1.
  const long number = std::strtol(request.Param("page").c_str(), nullptr, 10);
  return number >= 1 && number <= 1000000 ? static_cast<int>(number) : 1;
}

}  // namespace machinedata::serve
