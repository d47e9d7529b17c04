// Origins compared as browsers write them.
#include "serve/origin.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace machinedata::serve {
namespace {

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsHostCharacter(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '[' || c == ']' || c == ':';
}

}  // namespace

bool ParsePublicOrigin(const std::string& text, std::string& origin) {
  const std::string lowered =
      Lowercase(text.size() > 1 && text.back() == '/' ? text.substr(0, text.size() - 1) : text);
  std::string scheme;
  for (const char* known : {"http", "https"}) {
    if (lowered.rfind(std::string(known) + "://", 0) == 0) scheme = known;
  }
  if (scheme.empty()) return false;
  std::string host = lowered.substr(scheme.size() + 3);
  if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
        return IsHostCharacter(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  const std::size_t colon = host.rfind(':');
  // A colon with "]" after it lies inside an IPv6 address: "[::1]" has no port, while "[::1]:8443"
  // has one.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    const std::string port = host.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 1 || number > 65535 || port[0] == '0') {
      return false;
    }
    if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443)) {
      host.resize(colon);
    }
    if (colon == 0) return false;
  }
  // The out parameter is written only here, so a refused text leaves the caller's string as it
  // was.
  origin = scheme + "://" + host;
  return true;
}

bool IsCrossSite(const http::HttpRequest& request, const std::string& public_origin) {
  const std::string fetch_site = request.Header("Sec-Fetch-Site");
  if (fetch_site == "cross-site" || fetch_site == "same-site") return true;
  const std::string origin = request.Header("Origin");
  if (origin.empty()) return false;
  // A hidden origin passes only when the browser itself says "same-origin".
  if (origin == "null") return fetch_site != "same-origin";
  // Only the request's side is lowered, so public_origin must already have the form
  // ParsePublicOrigin gives.
  if (!public_origin.empty()) return Lowercase(origin) != public_origin;
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return true;
  // Host carries no scheme, so only host and port are compared.
  return Lowercase(origin.substr(scheme_end + 3)) != Lowercase(request.Header("Host"));
}

}  // namespace machinedata::serve
