// The template filler, the page texts and the one escaping function.
#include "serve/page_template.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serve/embedded_files.h"

namespace machinedata::serve {
namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The fields are views into the text given to ParseTexts, so that text must outlive the rows.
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
    // A last line without a newline leaves end at npos; the rest is then emptied, which ends the
    // loop.
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    TextRow row;
    std::size_t tab = line.find('\t');
    row.key = line.substr(0, tab);
    // A line with no tab gives a key with two empty texts, and one with a single tab leaves the
    // Polish empty, which PageText answers with the English.
    if (tab != std::string_view::npos) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      row.english = line.substr(0, tab);
      if (tab != std::string_view::npos) row.polish = line.substr(tab + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

const std::vector<TextRow>& Texts() {
  // Parsed once, on the first call; later calls share the same rows.
  static const std::vector<TextRow> rows = ParseTexts(EmbeddedFileContent("texts.tsv"));
  return rows;
}

[[noreturn]] void TemplateFault(std::string_view template_name, std::string_view what) {
  // The views need not end in NUL, so their lengths are passed as precisions.
  std::fprintf(stderr, "pasteline: template %.*s: %.*s\n", static_cast<int>(template_name.size()),
               template_name.data(), static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could begin only overlong forms, and a continuation byte cannot lead, so both
  // fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    value = value << 6 | (next & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes: E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

const char* LanguageCode(Language language) {
  return language == Language::kPolish ? "pl" : "en";
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    // One byte is dropped at a time, so each bad byte gets its own replacement character and
    // reading resumes at the very next byte. NUL is a valid sequence and needs its own test.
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
        out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  return out;
}

TemplateValues& TemplateValues::Text(const std::string& name, std::string_view text) {
  // Escaping happens on the way in, so Find hands out finished markup. A name given twice, by Text
  // or by Markup, keeps the later value.
  markup_[name] = EscapeHtml(text);
  return *this;
}

TemplateValues& TemplateValues::Markup(const std::string& name, const Html& html) {
  markup_[name] = html.markup();
  return *this;
}

bool TemplateValues::Find(std::string_view name, std::string& markup) const {
  auto found = markup_.find(name);
  if (found == markup_.end()) return false;
  markup = found->second;
  return true;
}

std::string_view PageText(Language language, std::string_view key) {
  for (const TextRow& row : Texts()) {
    // The first row with the key wins when texts.tsv repeats one.
    if (row.key != key) continue;
    if (language == Language::kPolish && !row.polish.empty()) return row.polish;
    return row.english;
  }
  // This is the caller's own view, so a key built in a temporary string must outlive the use of
  // the result.
  return key;
}

Html RenderTemplate(std::string_view template_name, Language language,
                    const TemplateValues& values) {
  std::string_view source = EmbeddedFileContent(template_name);
  // An embedded file with no content counts as missing too.
  if (source.empty()) TemplateFault(template_name, "no such template");
  Html html;
  std::string& out = html.markup_;
  out.reserve(source.size() * 2);
  // One pass over the source: values go straight to the output and are not scanned again, so "{{"
  // in a customer's text stays plain text.
  while (!source.empty()) {
    const std::size_t open = source.find("{{");
    out.append(source.substr(0, open));
    if (open == std::string_view::npos) break;
    const std::size_t close = source.find("}}", open + 2);
    if (close == std::string_view::npos) TemplateFault(template_name, "unclosed {{");
    const std::string_view name = source.substr(open + 2, close - open - 2);
    if (!name.empty() && name[0] == '@') {
      const std::string_view key = name.substr(1);
      const std::string_view text = PageText(language, key);
      // PageText signals a missing row by giving the key back, so a row whose text equals its own
      // key would end the program as well.
      if (text == key) TemplateFault(template_name, "no page text " + std::string(key));
      out += EscapeHtml(text);
    } else {
      std::string markup;
      if (!values.Find(name, markup)) TemplateFault(template_name, "no value " + std::string(name));
      out += markup;
    }
    source.remove_prefix(close + 2);
  }
  return html;
}

std::string_view EmbeddedFileContent(std::string_view name) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (kEmbeddedFiles[i].name == name) return kEmbeddedFiles[i].content;
  }
  return {};
}

}  // namespace machinedata::serve
