// A request and its answer as the website sees them, apart from the HTTP library; and what is read
// from a request: its media type, its form parameters and its client's address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machinedata::http {

struct HttpRequest {
  std::string method;
  std::string path;
  std::int64_t path_id = 0;  // the number in a path such as /vendor/received/ID
  std::string path_token;    // the token in a path such as /r/TOKEN
  // The query's parameters, then a form body's, in the order given.
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remote_address;

  // The first value given; empty when there is none.
  std::string Param(std::string_view name) const;
  // The first header of the name, in any letter case; empty when there is none.
  std::string Header(std::string_view name) const;
};

// The next part of a body that is written as it is made: false when it cannot be made (the answer
// is then cut off); an empty part ends the body.
using BodyPart = std::function<bool(std::string& part)>;

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // When set, the body is these parts instead, sent as each is made, so that a long answer is
  // never held whole in memory.
  BodyPart next_part;
  std::vector<std::pair<std::string, std::string>> headers;

  HttpResponse& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

constexpr char kHtmlType[] = "text/html; charset=utf-8";
constexpr char kJsonType[] = "application/json; charset=utf-8";

// Equal but for the letter case of ASCII letters.
bool SameLetters(std::string_view a, std::string_view b);

// True when the Content-Type names the media type (in any letter case), with or without parameters.
bool MediaTypeIs(std::string_view content_type, std::string_view media_type);

// The parameters of a form body ("a=1&b=%C4%85+x"), decoded, appended in the order given.
void AppendFormParameters(std::string_view body,
                          std::vector<std::pair<std::string, std::string>>& params);

// Every X-Forwarded-For line of the request joined as one list, in the order they came.
std::string ForwardedFor(const HttpRequest& request);

// The peer's address; behind a proxy on this machine, the last address the proxy added to
// X-Forwarded-For when that is one IPv4 or IPv6 address (in its usual written form).
std::string ClientAddress(const HttpRequest& request, bool behind_proxy);

}  // namespace machinedata::http
