// The site's address, the request's JSON and the reading of the site's answers for activation and
// giving back.
#include "licence/site_exchange.h"

#include <algorithm>

#include "decode/json_reader.h"
#include "decode/json_writer.h"
#include "licence/licence_text.h"

namespace machinedata {
namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != word[i]) return false;
  }
  return true;
}

// A host name of letters, digits, dots and dashes, or an IPv6 address in brackets.
bool ReadableHost(std::string_view host) {
  if (host.empty()) return false;
  const bool bracketed = host.front() == '[';
  if (bracketed && (host.size() < 3 || host.back() != ']')) return false;
  for (std::size_t i = bracketed ? 1 : 0; i < host.size() - (bracketed ? 1 : 0); ++i) {
    const char c = host[i];
    const bool allowed = bracketed ? (IsAsciiLetterOrDigit(c) || c == ':' || c == '.')
                                   : (IsAsciiLetterOrDigit(c) || c == '.' || c == '-');
    if (!allowed) return false;
  }
  return true;
}

// Decides from the text alone, without resolving the name. ReadSiteAddress lets plain HTTP through
// for such a host even when the caller doesn't allow it elsewhere.
bool IsLoopbackHost(std::string_view host) {
  std::string lower;
  for (const char c : host) lower += Lower(c);
  if (lower == "localhost" || lower == "[::1]") return true;
  if (lower.compare(0, 4, "127.") != 0) return false;
  int dots = 0;
  for (const char c : lower) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// Four numbers of 0 to 255 between dots, none with a leading zero: a text every resolver reads as
// an address without asking anyone.
bool IsIpv4Literal(std::string_view host) {
  // The loop runs while start <= size so that a trailing dot is seen as an empty group: "1.2.3.4."
  // has size 8, start reaches 8, and the text is refused. Without that dot, the last group ends at
  // 7 and start becomes 8, which ends the loop.
  int groups = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view group = host.substr(start, dot - start);
    if (group.empty() || group.size() > 3 || (group.size() > 1 && group[0] == '0')) return false;
    int value = 0;
    for (const char c : group) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++groups > 4) return false;
    start = dot + 1;
  }
  return groups == 4;
}

// ":PORT" after the host, 1 to 65535; absent, the scheme's own.
bool ReadPort(std::string_view digits, uint16_t& port) {
  // Five digits at most keep the value within 99999, well inside 32 bits, before the range check.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Zero is refused here because ReadSiteAddress takes a port of 0 to mean that none was given.
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// The host and port part, "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT".
bool ReadAuthority(std::string_view authority, SiteAddress& address) {
  // A colon starts a port only after the closing bracket, or when it is the only one in a text
  // without brackets. In "[::1]:8080" the bracket is at 4 and the last colon at 5, so 8080 is the
  // port; in "[::1]" the last colon is at 2, inside the address. An unbracketed "::1" counts as a
  // host without port, which ReadableHost then refuses for its colons.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  const bool has_port =
      colon != std::string_view::npos &&
      (bracket == std::string_view::npos ? authority.find(':') == colon : colon > bracket);
  const std::string_view host = has_port ? authority.substr(0, colon) : authority;
  if (!ReadableHost(host)) return false;
  if (has_port && !ReadPort(authority.substr(colon + 1), address.port)) return false;
  address.host = std::string(host);
  return true;
}

bool ReadablePath(std::string_view path) {
  for (const char c : path) {
    // The casts matter where char is signed: bytes from 0x80 up would otherwise be negative.
    // Blanks, control characters and non-ASCII bytes are refused, as are a query, a fragment and a
    // backslash.
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '?' ||
        c == '#' || c == '\\') {
      return false;
    }
  }
  return true;
}

}  // namespace

SiteAddressError ReadSiteAddress(std::string_view url, bool allow_plain_http,
                                 SiteAddress& address) {
  // Clears what an earlier call left. After kUnreadable the address may be partly filled, so it is
  // usable only on kNone.
  address = SiteAddress{};
  if (url.size() > kMaxSiteUrlLength) return SiteAddressError::kUnreadable;
  if (StartsWithWord(url, "https://")) {
    address.secure = true;
    url.remove_prefix(8);
  } else if (StartsWithWord(url, "http://")) {
    url.remove_prefix(7);
  } else {
    return SiteAddressError::kUnreadable;
  }
  const std::size_t slash = url.find('/');
  // Without a slash, find gives npos and substr takes the whole rest as host and port.
  const std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : url.substr(slash);
  // User names and passwords before the host aren't accepted, hence the refusal of any '@'.
  if (authority.find('@') != std::string_view::npos || !ReadAuthority(authority, address) ||
      !ReadablePath(path)) {
    return SiteAddressError::kUnreadable;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  address.path_prefix = std::string(path);
  if (address.port == 0) address.port = address.secure ? 443 : 80;
  address.loopback = IsLoopbackHost(address.host);
  address.address_literal = address.host == "[::1]" || IsIpv4Literal(address.host);
  // Comes last because it needs the loopback answer, and so that kPlainHttp is reported only for
  // an address that was otherwise readable.
  if (!address.secure && !address.loopback && !allow_plain_http) {
    return SiteAddressError::kPlainHttp;
  }
  return SiteAddressError::kNone;
}

// Joins without adding a separator, so `route` has to bring its own leading slash.
std::string SitePath(const SiteAddress& address, std::string_view route) {
  return address.path_prefix + std::string(route);
}

// Both values go through AppendJsonString, never straight into the text, so that a quote or line
// break in them can't end the string early.
std::string SiteRequestJson(std::string_view key, std::string_view text) {
  std::string out = "{\"key\": ";
  AppendJsonString(out, key, JsonBytes::kUtf8);
  out += ", \"text\": ";
  AppendJsonString(out, text, JsonBytes::kUtf8);
  return out + "}";
}

}  // namespace machinedata
