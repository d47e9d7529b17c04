// The two languages of the website, and which one a request asks for.
#pragma once

#include <string_view>

#include "http/http_message.h"

namespace machinedata::serve {

enum class Language { kEnglish, kPolish };

// "en" or "pl".
const char* LanguageCode(Language language);

// The language of a page: "pl" or "en" in the query overrides; otherwise Polish when the
// browser's Accept-Language ranks Polish above English.
Language ChooseLanguage(std::string_view lang_parameter, std::string_view accept_language);
Language LanguageOf(const http::HttpRequest& request);

}  // namespace machinedata::serve
