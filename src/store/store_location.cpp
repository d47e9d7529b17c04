// Where a store is, as the user gives it: which kind of store a location names, and the location
// as messages may show it.
#include "store/store_location.h"

#include <algorithm>

namespace machinedata::store {
namespace {

constexpr std::string_view kHidden = "***";
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kPasswordKey = "password";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
  return lower;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsKeyCharacter(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Hides what follows the first ':' of each URI's user information, which is taken to end at the
// last '@' before the next URI: libpq takes a password with '?' or '@' in it, and one with a '/'
// shows in its reasons as the host and port it makes of it.
std::string WithUserInformationPasswordsHidden(std::string_view text) {
  std::string shown;
  std::size_t done = 0;
  std::size_t scheme_end = text.find(kSchemeEnd);
  while (scheme_end != std::string_view::npos) {
    const std::size_t authority = scheme_end + kSchemeEnd.size();
    const std::size_t next = text.find(kSchemeEnd, authority);
    const std::size_t at = text.substr(0, next).rfind('@');
    const std::size_t colon = text.find(':', authority);
    if (at != std::string_view::npos && at > authority && colon != std::string_view::npos &&
        colon + 1 < at) {
      shown.append(text.substr(done, colon + 1 - done)).append(kHidden);
      done = at;
    }
    scheme_end = next;
  }
  return shown.append(text.substr(done));
}

// Where the value that begins at `start` ends: in a URI's query at '&' or '#'; in a keyword string
// at a blank, or after its closing quote when it is quoted, a backslash escaping the character
// after it.
std::size_t ValueEnd(std::string_view text, std::size_t start, bool in_query) {
  if (in_query) return std::min(text.find_first_of("&#", start), text.size());
  const bool quoted = start < text.size() && text[start] == '\'';
  for (std::size_t i = start + (quoted ? 1 : 0); i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (quoted ? text[i] == '\'' : IsBlank(text[i])) {
      return quoted ? i + 1 : i;
    }
  }
  return text.size();
}

// Hides the value of every key that ends in "password", in any letter case (sslpassword too), in
// a URI's query or a keyword string.
std::string WithKeyPasswordsHidden(std::string_view text) {
  const std::string lower = AsciiLowerCase(text);
  std::string shown;
  std::size_t done = 0;
  for (std::size_t found = lower.find(kPasswordKey); found != std::string::npos;
       found = lower.find(kPasswordKey, found + 1)) {
    const std::size_t equals = lower.find_first_not_of(" \t", found + kPasswordKey.size());
    if (found < done || equals == std::string::npos || text[equals] != '=') continue;
    std::size_t key = found;
    while (key > 0 && IsKeyCharacter(text[key - 1])) --key;
    const bool in_query = key > 0 && (text[key - 1] == '?' || text[key - 1] == '&');
    const std::size_t value = std::min(lower.find_first_not_of(" \t", equals + 1), text.size());
    shown.append(text.substr(done, value - done)).append(kHidden);
    done = ValueEnd(text, value, in_query);
  }
  return shown.append(text.substr(done));
}

}  // namespace

bool IsDatabaseAddress(std::string_view location) {
  const std::string scheme = AsciiLowerCase(location.substr(0, location.find(kSchemeEnd)));
  return location.find(kSchemeEnd) != std::string_view::npos &&
         (scheme == "postgresql" || scheme == "postgres");
}

std::string LibpqAddress(std::string_view location) {
  if (!IsDatabaseAddress(location)) return std::string(location);
  const std::size_t scheme_end = location.find(kSchemeEnd);
  return AsciiLowerCase(location.substr(0, scheme_end)) + std::string(location.substr(scheme_end));
}

bool IsKeywordConnectionString(std::string_view location) {
  const std::size_t equals = location.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::size_t name_end = location.find_last_not_of(" \t", equals - 1) + 1;
  const std::size_t name_start = location.find_first_not_of(" \t");
  if (name_start >= name_end) return false;
  for (std::size_t i = name_start; i < name_end; ++i) {
    const char c = location[i];
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string WithPasswordsHidden(std::string_view text) {
  return WithKeyPasswordsHidden(WithUserInformationPasswordsHidden(text));
}

}  // namespace machinedata::store
