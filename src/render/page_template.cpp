// The template filler, the page texts and the one escaping function.
#include "render/page_template.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/utf8.h"
#include "page_files.h"

namespace machinedata::serve {
namespace {

// Fills page templates from named values and looks up page texts by key. The setters of
// TemplateValues escape text as they store it; the renderer then walks the template, copies plain
// stretches and acts on each tag: {{name}} writes a value, {{@key}} a page text, {{>file}} another
// file, and {{#name}} or {{^name}} up to {{/name}} a section. A mistake in a template that
// rendering reaches ends the program through TemplateFault.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The three views point into the embedded texts file, so parsing copies no text.
struct TextRow {
  std::string_view key;
  std::string_view english;
  std::string_view polish;
};

// texts.tsv: one text a line, "key<TAB>English<TAB>Polish"; "#" begins a comment line.
std::vector<TextRow> ParseTexts(std::string_view file) {
  std::vector<TextRow> rows;
  while (!file.empty()) {
    std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    TextRow row;
    std::size_t tab = line.find('\t');
    row.key = line.substr(0, tab);
    if (tab != std::string_view::npos) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      // A line without a second tab leaves polish empty, and PageText then falls back to English.
      row.english = line.substr(0, tab);
      if (tab != std::string_view::npos) row.polish = line.substr(tab + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

// The file is parsed on the first call only, and the rows live until the program ends, so views of
// them can be handed out freely.
const std::vector<TextRow>& Texts() {
  static const std::vector<TextRow> rows = ParseTexts(page_files::kTextsTsv.content);
  return rows;
}

// Because it never returns, functions that owe their caller a value can end with a call to it.
[[noreturn]] void TemplateFault(std::string_view template_name, std::string_view what) {
  std::fprintf(stderr, "pasteline: template %.*s: %.*s\n", static_cast<int>(template_name.size()),
               template_name.data(), static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

// Fills templates: the values in scope are searched innermost first.
class TemplateRenderer {
 public:
  static Html Fill(const EmbeddedFile& page_template, Language language,
                   const TemplateValues& values) {
    TemplateRenderer renderer(page_template, language);
    std::vector<const TemplateValues*> scopes{&values};
    Html html;
    html.markup_.reserve(page_template.content.size() * 2);
    renderer.Render(page_template.content, scopes, html.markup_);
    return html;
  }

 private:
  TemplateRenderer(const EmbeddedFile& page_template, Language language)
      : template_name_(page_template.name), language_(language) {}

  void Render(std::string_view source, std::vector<const TemplateValues*>& scopes,
              std::string& out) {
    while (!source.empty()) {
      const std::size_t open = source.find("{{");
      out.append(source.substr(0, open));
      if (open == std::string_view::npos) return;
      const std::size_t close = source.find("}}", open + 2);
      if (close == std::string_view::npos) TemplateFault(template_name_, "unclosed {{");
      // The view excludes both pairs of braces. Its first character picks the kind of tag, and for
      // a plain value the whole of it is the name.
      const std::string_view tag = source.substr(open + 2, close - open - 2);
      source.remove_prefix(close + 2);
      if (tag.empty()) TemplateFault(template_name_, "empty {{}}");
      const std::string_view name = tag.substr(1);
      switch (tag[0]) {
        case '@':
          out += EscapeHtml(TextOf(name));
          break;
        case '>':
          Render(PartialOf(name), scopes, out);
          break;
        case '#':
        case '^':
          RenderSection(tag[0] == '^', name, TakeSectionBody(name, source), scopes, out);
          break;
        case '/':
          TemplateFault(template_name_, "{{/" + std::string(name) + "}} closes no section");
        default:
          // Written without escaping, because Text has already escaped it and Markup holds
          // finished HTML.
          out += Find(tag, scopes).markup;
      }
    }
  }

  using Value = TemplateValues::Value;

  void RenderSection(bool inverted, std::string_view name, std::string_view body,
                     std::vector<const TemplateValues*>& scopes, std::string& out) {
    const Value& value = Find(name, scopes);
    // A list is on when it has items, any other value when its flag is set or its markup is not
    // empty. An inverted section is rendered once when this is false, so {{^rows}} can show a
    // message for an empty list.
    const bool on = value.is_list ? !value.items.empty() : value.on || !value.markup.empty();
    if (inverted || !value.is_list) {
      if (on != inverted) Render(body, scopes, out);
      return;
    }
    for (const TemplateValues& item : value.items) {
      // The item's values hide the outer ones of the same name for one pass. The pop must match
      // the push, or the next item would see this one's values.
      scopes.push_back(&item);
      Render(body, scopes, out);
      scopes.pop_back();
    }
  }

  // The text up to the {{/name}} that closes the section just opened, which source then skips.
  std::string_view TakeSectionBody(std::string_view name, std::string_view& source) {
    // Counts open sections so that an inner closing tag does not end the outer one. In
    // "x{{#b}}y{{/b}}z{{/a}}" the depth goes 1, 2, 1, 0, and the body is "x{{#b}}y{{/b}}z".
    int depth = 1;
    for (std::size_t at = source.find("{{"); at != std::string_view::npos;
         at = source.find("{{", at + 2)) {
      const std::size_t close = source.find("}}", at + 2);
      if (close == std::string_view::npos) break;
      const char kind = source[at + 2];
      if (kind == '#' || kind == '^') ++depth;
      // The depth falls only at a closing tag, because || skips the decrement for other kinds.
      if (kind != '/' || --depth > 0) continue;
      // Only the outermost closing name is checked here; inner ones are checked when the body
      // itself is rendered.
      if (source.substr(at + 3, close - at - 3) != name) break;
      const std::string_view body = source.substr(0, at);
      source.remove_prefix(close + 2);
      return body;
    }
    TemplateFault(template_name_, "no {{/" + std::string(name) + "}} for its section");
  }

  // Even a flag that is off has to be set, since a name in no scope is a fault and not a blank.
  const Value& Find(std::string_view name, const std::vector<const TemplateValues*>& scopes) {
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
      auto found = (*scope)->values_.find(name);
      if (found != (*scope)->values_.end()) return found->second;
    }
    TemplateFault(template_name_, "no value " + std::string(name));
  }

  std::string_view TextOf(std::string_view key) {
    const std::string_view text = PageText(language_, key);
    // PageText returns the key itself when it finds no row, so a page text used in a template must
    // differ from its key.
    if (text == key) TemplateFault(template_name_, "no page text " + std::string(key));
    return text;
  }

  std::string_view PartialOf(std::string_view name) {
    for (std::size_t i = 0; i < page_files::kCount; ++i) {
      if (page_files::kAll[i]->name == name) return page_files::kAll[i]->content;
    }
    TemplateFault(template_name_, "no file " + std::string(name));
  }

  std::string_view template_name_;
  Language language_;
};

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    // A byte that starts no valid sequence, or a NUL, becomes the replacement character. Only that
    // byte is skipped, so reading resumes at the next one.
    if (length == 0 || text[0] == '\0') {
      out += kReplacementCharacter;
      text.remove_prefix(1);
      continue;
    }
    switch (text[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Copies the whole sequence, so a character of several bytes is never split.
        out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  return out;
}

// Takes raw text: passing text already escaped would turn "&amp;" into "&amp;amp;". Setting a name
// again replaces its value.
TemplateValues& TemplateValues::Text(const std::string& name, std::string_view text) {
  Value value;
  value.markup = EscapeHtml(text);
  values_[name] = std::move(value);
  return *this;
}

TemplateValues& TemplateValues::Markup(const std::string& name, const Html& html) {
  Value value;
  value.markup = html.markup();
  values_[name] = std::move(value);
  return *this;
}

// The markup stays empty, so a flag is of use only to sections; {{name}} would write nothing.
TemplateValues& TemplateValues::Flag(const std::string& name, bool on) {
  Value value;
  value.on = on;
  values_[name] = std::move(value);
  return *this;
}

TemplateValues& TemplateValues::List(const std::string& name, std::vector<TemplateValues> items) {
  Value value;
  value.items = std::move(items);
  value.is_list = true;
  values_[name] = std::move(value);
  return *this;
}

// The first row with the key wins. For an unknown key the result is a view of the caller's own
// argument, so it lasts only as long as that does.
std::string_view PageText(Language language, std::string_view key) {
  for (const TextRow& row : Texts()) {
    if (row.key != key) continue;
    if (language == Language::kPolish && !row.polish.empty()) return row.polish;
    return row.english;
  }
  return key;
}

Html RenderTemplate(const EmbeddedFile& page_template, Language language,
                    const TemplateValues& values) {
  return TemplateRenderer::Fill(page_template, language, values);
}

}  // namespace machinedata::serve
