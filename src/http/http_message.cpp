// Reading a request: parameters, headers, media type, client address.
#include "http/http_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace machinedata::http {
namespace {

// Turns the raw parts of a request into what its handler looks up: decoded form parameters,
// headers found in any letter case, and the client's address. Nothing here reports an error: a
// malformed escape stays as text, a missing name gives an empty string, and an unusable forwarded
// address gives way to the peer's. ClientAddress reads what ForwardedFor joined only when the peer
// is loopback and behind_proxy is set.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" escapes undone and "+" read as a space.
std::string FormDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // Each escape gives one byte: %C4 is 12 * 16 + 4 = 196, the first half of a two-byte UTF-8
      // letter.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      // A % without two hex digits after it, as in "50%", is kept as it stands.
      out += text[i];
    }
  }
  return out;
}

// The IPv4 or IPv6 address in its usual written form; empty when the text is not one address.
std::string CanonicalIpAddress(const std::string& text) {
  unsigned char bytes[sizeof(in6_addr)];
  char written[INET6_ADDRSTRLEN] = {};
  // The buffer fits the larger IPv6 form, so it serves both families. inet_pton takes a bare
  // address only, so one with a port or spaces fails.
  for (const int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, text.c_str(), bytes) == 1 &&
        inet_ntop(family, bytes, written, sizeof written) != nullptr) {
      return written;
    }
  }
  return {};
}

}  // namespace

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool MediaTypeIs(std::string_view content_type, std::string_view media_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return SameLetters(type, media_type);
}

void AppendFormParameters(std::string_view body,
                          std::vector<std::pair<std::string, std::string>>& params) {
  while (!body.empty()) {
    const std::size_t ampersand = body.find('&');
    const std::string_view pair = body.substr(0, ampersand);
    body = ampersand == std::string_view::npos ? std::string_view() : body.substr(ampersand + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Splits at the first '=': "a=b=c" gives "a" and "b=c". Decoding comes after splitting, so an
    // escaped & or = stays part of the data.
    params.emplace_back(
        FormDecoded(pair.substr(0, equals)),
        equals == std::string_view::npos ? std::string() : FormDecoded(pair.substr(equals + 1)));
  }
}

std::string HttpRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameLetters(key, name)) return value;
  }
  return {};
}

std::string ForwardedFor(const HttpRequest& request) {
  std::string joined;
  for (const auto& [key, value] : request.headers) {
    if (!SameLetters(key, "X-Forwarded-For")) continue;
    if (!joined.empty()) joined += ',';
    joined += value;
  }
  return joined;
}

std::string ClientAddress(const HttpRequest& request, bool behind_proxy) {
  if (behind_proxy && IsLoopback(request.remote_address)) {
    std::string forwarded = ForwardedFor(request);
    const std::size_t comma = forwarded.rfind(',');
    // A proxy appends the address it saw, so entries before the last comma may be the client's own
    // invention: "a, b" leaves " b", trimmed below.
    if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
    const std::size_t first = forwarded.find_first_not_of(' ');
    if (first != std::string::npos) {
      forwarded = forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
    }
    if (std::string address = CanonicalIpAddress(forwarded); !address.empty()) return address;
  }
  return request.remote_address;
}

}  // namespace machinedata::http
