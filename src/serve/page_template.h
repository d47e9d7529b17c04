// Filling the website's page templates: every value passes through one escaping function, and only
// markup the templates made themselves goes into a page as it is.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace machinedata::serve {

enum class Language { kEnglish, kPolish };

// "en" or "pl".
const char* LanguageCode(Language language);

// The length of the UTF-8 sequence at the start of a non-empty text, or 0 when it is not a valid
// one (overlong forms, surrogates and values beyond U+10FFFF are not).
std::size_t Utf8SequenceLength(std::string_view text);

// Text for HTML element content and quoted attribute values: "&", "<", ">", '"' and "'" become
// character references, and NUL and bytes that are not UTF-8 become U+FFFD. Everything else,
// control characters included, stays as it is, so that a text area gives back what was pasted.
std::string EscapeHtml(std::string_view text);

class TemplateValues;

// Markup made by RenderTemplate: the only kind of value put into a page unescaped.
class Html {
 public:
  Html() = default;
  const std::string& markup() const { return markup_; }
  Html& operator+=(const Html& more) {
    markup_ += more.markup_;
    return *this;
  }

 private:
  friend Html RenderTemplate(std::string_view, Language, const TemplateValues&);
  std::string markup_;
};

class TemplateValues {
 public:
  // A text, escaped where the template names it as {{name}}.
  TemplateValues& Text(const std::string& name, std::string_view text);
  // Markup from another template, put in as it is where the template names it as {{name}}.
  TemplateValues& Markup(const std::string& name, const Html& html);

  // The value's markup; false when the template names a value that was not given.
  bool Find(std::string_view name, std::string& markup) const;

 private:
  std::map<std::string, std::string, std::less<>> markup_;
};

// The text of a key in texts.tsv in the language; the English one when the Polish is missing, and
// the key itself when there is none.
std::string_view PageText(Language language, std::string_view key);

// Fills the embedded template: {{name}} takes the value given, {{@key}} the page text of that key
// in the language (escaped). A template or value that does not exist is a fault of the program's
// own, and ends it with a message: the tests render every page.
Html RenderTemplate(std::string_view template_name, Language language,
                    const TemplateValues& values);

}  // namespace machinedata::serve
