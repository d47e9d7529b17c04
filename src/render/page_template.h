// Filling the website's page templates: every value passes through one escaping function, and only
// markup the templates made themselves goes into a page as it is.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/embedded_file.h"
#include "render/language.h"

namespace machinedata::serve {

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

 private:
  friend class TemplateRenderer;
  std::string markup_;
};

// The values a template names. In a template:
//   {{name}}                   the value: a text (escaped when it was given) or markup
//   {{@key}}                   the page text of the key in the page's language (escaped)
//   {{#name}}...{{/name}}      once for each item of a list, once when a flag is on or a text is
//                              not empty; inside, an item's values come before the outer ones
//   {{^name}}...{{/name}}      once when the list is empty, the flag off or the text empty
//   {{>file}}                  another embedded file, filled with the same values
class TemplateValues {
 public:
  TemplateValues& Text(const std::string& name, std::string_view text);
  TemplateValues& Markup(const std::string& name, const Html& html);
  TemplateValues& Flag(const std::string& name, bool on);
  TemplateValues& List(const std::string& name, std::vector<TemplateValues> items);

 private:
  friend class TemplateRenderer;
  struct Value {
    std::string markup;                 // a text or markup
    bool on = false;                    // a flag
    std::vector<TemplateValues> items;  // a list
    bool is_list = false;
  };
  std::map<std::string, Value, std::less<>> values_;
};

// The text of a key in texts.tsv in the language; the English one when the Polish is missing, and
// the key itself when there is none.
std::string_view PageText(Language language, std::string_view key);

// Fills the embedded template. A template or value that does not exist is a fault of the program's
// own, and ends it with a message: the tests render every page.
Html RenderTemplate(const EmbeddedFile& page_template, Language language,
                    const TemplateValues& values);

}  // namespace machinedata::serve
