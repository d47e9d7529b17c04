// The small pieces every route's answer is made of: an answer with its type, a JSON one, the
// Retry-After a refusal names, and the page number a list asks for.
#pragma once

#include <string>
#include <string_view>

#include "http/http_message.h"
#include "render/refusals.h"

namespace machinedata::serve {

http::HttpResponse Reply(int status, std::string content_type, std::string body);
http::HttpResponse Json(int status, std::string body);

// A JSON refusal: the status again, a reason for programs, and words for a person.
http::HttpResponse JsonError(int status, std::string_view reason, std::string_view message,
                             std::string_view field = {});
// A JSON refusal of the refusal table.
http::HttpResponse JsonRefusal(Refusal refusal, DecodeError error = DecodeError::kNone);
// The same with the words of the check that refused it (a JSON reader's, a field check's), and
// the field it is about when one is.
http::HttpResponse JsonRefusal(Refusal refusal, std::string_view because,
                               std::string_view field = {});

// The refusal's Retry-After, when it names one.
http::HttpResponse WithRetryAfter(http::HttpResponse response, Refusal refusal);

// The list page a request asks for with ?page=, from 1; 1 when it names none or a wrong one.
int PageOf(const http::HttpRequest& request);

}  // namespace machinedata::serve
