// The pieces every page shares.
#include "render/page_layout.h"

#include "licence/licence_record.h"
#include "line/hex.h"
#include "page_files.h"

namespace machinedata::serve {

// The title is escaped like any text, while the content goes in as it is. Its type Html keeps a
// plain string from being passed there by mistake.
std::string Page(Language language, std::string_view title, const Html& content) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language)).Text("title", title).Markup("content", content);
  return RenderTemplate(page_files::kLayoutHtml, language, values).markup();
}

// Works on bytes, not characters: a space becomes %20, and a letter of two UTF-8 bytes, such as C5
// BC, becomes %C5%BC.
std::string QueryValue(std::string_view text) {
  std::string encoded;
  for (char c : text) {
    // A char may be signed; as unsigned, bytes from 0x80 up stay positive for the comparisons and
    // the hex.
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z') || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      AppendHex(encoded, byte, HexCase::kUpper);
    }
  }
  return encoded;
}

// Groups come out in bit order: 5 names groups 0 and 2. Bits from kGroupCount up are ignored, so a
// value with only those reads as no group.
std::string GroupsText(Language language, unsigned groups) {
  std::string text;
  for (int group = 0; group < kGroupCount; ++group) {
    if ((groups >> group & 1) == 0) continue;
    if (!text.empty()) text += ", ";
    text += PageText(language, std::string("group.") + GroupKey(group));
  }
  return text.empty() ? std::string(PageText(language, "check.no_groups")) : text;
}

// The heading's key also decides whether the activation flag is on, so renaming that key means
// changing the comparison here too.
std::string RenderNoticePage(Language language, std::string_view heading_key,
                             std::string_view text_key) {
  TemplateValues values;
  values.Text("heading", PageText(language, heading_key))
      .Text("text", PageText(language, text_key))
      .Text("lang", LanguageCode(language))
      // A notice about activation leads to the activation page.
      .Flag("activation", heading_key == "activate.error_heading");
  return Page(language, PageText(language, heading_key),
              RenderTemplate(page_files::kNoticePageHtml, language, values));
}

}  // namespace machinedata::serve
