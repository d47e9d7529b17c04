// Choosing the language of a page from the query and the browser's Accept-Language.
#include "render/language.h"

#include <cstdlib>

namespace machinedata::serve {

// Settles the language of a page, with English as the fallback. A query value of exactly "pl" or
// "en" decides at once. Any other value, even "PL", leaves the choice to the Accept-Language list,
// read entry by entry.
const char* LanguageCode(Language language) { return language == Language::kPolish ? "pl" : "en"; }

Language ChooseLanguage(std::string_view lang_parameter, std::string_view accept_language) {
  if (lang_parameter == "pl") return Language::kPolish;
  if (lang_parameter == "en") return Language::kEnglish;
  // "pl-PL,pl;q=0.9,en;q=0.8": the highest quality given to any Polish and any English tag.
  double polish = -1;
  double english = -1;
  while (!accept_language.empty()) {
    const std::size_t comma = accept_language.find(',');
    std::string_view entry = accept_language.substr(0, comma);
    accept_language =
        comma == std::string_view::npos ? std::string_view() : accept_language.substr(comma + 1);
    double quality = 1;
    const std::size_t semicolon = entry.find(';');
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = entry.substr(semicolon + 1);
      while (!parameter.empty() && parameter.front() == ' ') parameter.remove_prefix(1);
      if (parameter.substr(0, 2) == "q=") {
        // strtod needs a terminated string, which a view into the header is not, hence the copy.
        // Text that is no number gives 0.
        quality = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
      }
      entry = entry.substr(0, semicolon);
    }
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    const std::string_view primary = entry.substr(0, entry.find('-'));
    if (http::SameLetters(primary, "pl") && quality > polish) polish = quality;
    if (http::SameLetters(primary, "en") && quality > english) english = quality;
  }
  // A tie, a header naming neither language, and "pl;q=0" alone all give English. The example
  // above gives Polish 1 against English 0.8, so Polish.
  return polish > 0 && polish > english ? Language::kPolish : Language::kEnglish;
}

Language LanguageOf(const http::HttpRequest& request) {
  return ChooseLanguage(request.Param("lang"), request.Header("Accept-Language"));
}

}  // namespace machinedata::serve
