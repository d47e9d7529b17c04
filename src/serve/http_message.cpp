// Reading a request: parameters, headers, language, client address.
#include "serve/http_message.h"

#include <cstdlib>

namespace machinedata::serve {
namespace {

// Reads what the handlers need from a request: a parameter, a header, the page language and the
// client's address. Header names match in either letter case, parameter names only exactly, and in
// both the first match wins. An absent name and an empty value both give an empty text. LanguageOf
// feeds the "lang" parameter and the Accept-Language header to ChooseLanguage, where a known
// parameter settles the matter.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the letter case of ASCII letters.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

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

Language ChooseLanguage(std::string_view lang_parameter, std::string_view accept_language) {
  if (lang_parameter == "pl") return Language::kPolish;
  if (lang_parameter == "en") return Language::kEnglish;
  // "pl-PL,pl;q=0.9,en;q=0.8": the highest quality given to any Polish and any English tag.
  double polish = -1;
  // -1 stands for a language not seen yet, so that even a quality of 0 replaces it.
  double english = -1;
  while (!accept_language.empty()) {
    const std::size_t comma = accept_language.find(',');
    std::string_view entry = accept_language.substr(0, comma);
    accept_language =
        comma == std::string_view::npos ? std::string_view() : accept_language.substr(comma + 1);
    // A tag without "q=" counts as quality 1, the header's default.
    double quality = 1;
    const std::size_t semicolon = entry.find(';');
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = entry.substr(semicolon + 1);
      while (!parameter.empty() && parameter.front() == ' ') parameter.remove_prefix(1);
      if (parameter.substr(0, 2) == "q=") {
        quality = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
      }
      entry = entry.substr(0, semicolon);
    }
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // Only the part before the first "-" counts, so "pl-PL" is Polish as well.
    const std::string_view primary = entry.substr(0, entry.find('-'));
    if (SameLetters(primary, "pl") && quality > polish) polish = quality;
    if (SameLetters(primary, "en") && quality > english) english = quality;
  }
  // Polish must be strictly ahead and above 0. The example above gives 1 against 0.8, thus Polish;
  // a tie, "pl;q=0" or an empty header gives English.
  return polish > 0 && polish > english ? Language::kPolish : Language::kEnglish;
}

Language LanguageOf(const HttpRequest& request) {
  return ChooseLanguage(request.Param("lang"), request.Header("Accept-Language"));
}

std::string ClientAddress(const HttpRequest& request, bool behind_proxy) {
  if (behind_proxy && IsLoopback(request.remote_address)) {
    std::string forwarded = request.Header("X-Forwarded-For");
    // Proxies append the address they saw, so the last entry is the one the nearest proxy wrote:
    // "a, b" gives "b". A blank entry falls through to the connection's own address.
    const std::size_t comma = forwarded.rfind(',');
    if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
    const std::size_t first = forwarded.find_first_not_of(' ');
    if (first != std::string::npos) {
      return forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
    }
  }
  return request.remote_address;
}

}  // namespace machinedata::serve
