// The website's pages, JSON answers and CSV export.
#include "serve/pages.h"

#include <cstdio>
#include <cstdlib>

#include "decode/decode_json.h"
#include "decode/fact_diff.h"
#include "decode/machine_line_shape.h"
#include "facts/fact_report.h"

namespace machinedata::serve {
namespace {

// The title is escaped here, while the content must already be rendered Html. The result is a
// plain string, so a finished page cannot be nested in another template through Markup.
std::string Page(Language language, std::string_view title, const Html& content) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language)).Text("title", title).Markup("content", content);
  return RenderTemplate("layout.html", language, values).markup();
}

// Unlike Page, this keeps the Html type, which lets the result go into another template unescaped.
Html Fragment(std::string_view name, Language language, const TemplateValues& values) {
  return RenderTemplate(name, language, values);
}

// The meaning of a fact's value where the value is a code; empty otherwise.
std::string FactMeaning(Language language, int slot, std::string_view value) {
  // Slots count from 1, while kFactNames counts from 0.
  const std::string name = kFactNames[slot - 1];
  if (name == "drive_c_serial" && !value.empty()) {
    // The value is read as a signed decimal, and the mask keeps its low 32 bits, so a negative
    // number gives the unsigned form: "-1" becomes FFFF-FFFF, and "305419896", which is
    // 0x12345678, becomes 1234-5678.
    const unsigned long serial =
        static_cast<unsigned long>(std::strtol(std::string(value).c_str(), nullptr, 10)) &
        0xFFFFFFFFUL;
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04lX-%04lX", serial >> 16, serial & 0xFFFF);
    return std::string(PageText(language, "meaning.drive_c_serial")) + " " + shown;
  }
  // The key is a named local because PageText may return a view of it. Getting the key back means
  // that texts.tsv has no meaning for this value, and the meaning stays empty.
  const std::string key = "meaning." + name + "." + std::string(value);
  const std::string_view meaning = PageText(language, key);
  return meaning == key ? std::string() : std::string(meaning);
}

// A shown fact: its bytes as printable text, or "(none)".
std::string ShownValue(Language language, std::string_view value) {
  return value.empty() ? std::string(PageText(language, "fact.none")) : EscapeForDisplay(value);
}

Html FactRows(Language language, std::string_view line) {
  Html rows;
  MachineFacts facts;
  std::string why;
  // A line that cannot be split gives no rows at all; the reason in why is not shown.
  if (!SplitMachineLine(line, facts, why)) return rows;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const std::string name = kFactNames[slot - 1];
    TemplateValues values;
    values.Text("name", name)
        .Text("label", PageText(language, "fact." + name))
        .Text("value", ShownValue(language, facts[slot - 1]))
        .Text("meaning", FactMeaning(language, slot, facts[slot - 1]));
    // Each slot gets a row, even when its fact is empty: ShownValue then supplies the text for a
    // missing fact.
    rows += Fragment("fact_row.html", language, values);
  }
  return rows;
}

Html Readings(Language language, const Receipt& receipt) {
  Html readings;
  // With one reading there is no heading and the id is plain "line"; with two, the ids are
  // "line-1" and "line-2", so that they stay distinct on the page.
  const bool several = receipt.lines.size() > 1;
  for (std::size_t i = 0; i < receipt.lines.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    TemplateValues values;
    values
        .Markup("heading", several ? Fragment("reading_heading.html", language,
                                              TemplateValues().Text("number", number))
                                   : Html())
        .Text("line_id", several ? "line-" + number : "line")
        .Text("line", EscapeForDisplay(receipt.lines[i]))
        .Markup("rows", FactRows(language, receipt.lines[i]));
    readings += Fragment("reading.html", language, values);
  }
  return readings;
}

std::string StatusText(Language language, const std::string& status) {
  // A status without a row in texts.tsv is shown as its key, since PageText gives the key back.
  return std::string(PageText(language, "status." + status));
}

std::string HardwareAddresses(const Receipt& receipt) {
  std::string addresses;
  for (const std::string& line : receipt.lines) {
    const std::string address = HardwareAddressOf(line);
    // Readings of one text may share an address, so one that the joined text already holds is not
    // added again.
    if (address.empty() || addresses.find(address) != std::string::npos) continue;
    if (!addresses.empty()) addresses += ", ";
    addresses += address;
  }
  return addresses;
}

// Percent-encodes byte by byte, leaving only letters, digits and "-_.~" as they are: a space
// becomes "%20", and a two-byte UTF-8 letter becomes two escapes, such as "%C4%85".
std::string QueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The ranges are spelled out so that the result does not depend on the locale, as isalnum
    // would.
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z') || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

// Joins the parts with a bare "&", so the result must go through TemplateValues::Text before it
// stands in an attribute. Empty filters and page 1 are left out, which keeps the first page's
// address short.
std::string ListQuery(Language language, const ReceiptFilter& filter, int page) {
  std::string query = "lang=" + std::string(LanguageCode(language));
  if (!filter.reference.empty()) query += "&reference=" + QueryValue(filter.reference);
  if (!filter.hardware_address.empty()) query += "&hardware=" + QueryValue(filter.hardware_address);
  if (page > 1) query += "&page=" + std::to_string(page);
  return query;
}

// The field is always quoted, so commas and line breaks inside it do not split the row. An inner
// quote is doubled: a"b is written as "a""b".
std::string CsvField(std::string_view text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// A field that a customer typed: one that begins like a formula gets an apostrophe in front, so
// that a spreadsheet program shows it instead of computing it.
std::string CsvTypedField(std::string_view text) {
  // Only the first character counts: "=1+1" is written as "'=1+1", while "1+1" stays unchanged.
  // The test for empty comes first because text[0] is read.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
    return CsvField("'" + std::string(text));
  }
  return CsvField(text);
}

}  // namespace

Language ChooseLanguage(std::string_view lang_parameter, std::string_view accept_language) {
  if (lang_parameter == "pl") return Language::kPolish;
  if (lang_parameter == "en") return Language::kEnglish;
  // "pl-PL,pl;q=0.9,en;q=0.8": the highest quality given to any Polish and any English tag.
  double polish = -1;
  // Both start at -1, below any usual quality, so a language that the header never names loses to
  // one that it does.
  double english = -1;
  while (!accept_language.empty()) {
    const std::size_t comma = accept_language.find(',');
    std::string_view entry = accept_language.substr(0, comma);
    accept_language =
        comma == std::string_view::npos ? std::string_view() : accept_language.substr(comma + 1);
    // A tag without a q parameter counts as fully wanted, as HTTP defines it.
    double quality = 1;
    const std::size_t semicolon = entry.find(';');
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = entry.substr(semicolon + 1);
      while (!parameter.empty() && parameter.front() == ' ') parameter.remove_prefix(1);
      // Only a parameter that directly follows the first semicolon is read as the quality.
      if (parameter.substr(0, 2) == "q=") {
        // strtod needs a terminated string, hence the copy; it stops at the first character that
        // is not part of the number.
        quality = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
      }
      entry = entry.substr(0, semicolon);
    }
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // Only the part before the first hyphen is compared, so "pl-PL" and "pl" both count as Polish.
    const std::string_view primary = entry.substr(0, entry.find('-'));
    auto same = [](std::string_view tag, const char* code) {
      // Setting bit 0x20 lowers an ASCII letter, so "PL" matches "pl".
      return tag.size() == 2 && (tag[0] | 0x20) == code[0] && (tag[1] | 0x20) == code[1];
    };
    if (same(primary, "pl") && quality > polish) polish = quality;
    if (same(primary, "en") && quality > english) english = quality;
  }
  // A tie goes to English, and "pl;q=0" never selects Polish. For "pl-PL,pl;q=0.9,en;q=0.8" the
  // qualities are 1 and 0.8, so Polish wins.
  return polish > 0 && polish > english ? Language::kPolish : Language::kEnglish;
}

std::string_view ErrorTextKey(DecodeError kind) {
  switch (kind) {
    case DecodeError::kEmpty:
      return "error.empty";
    case DecodeError::kNoPasteLine:
      return "error.no_paste_line";
    case DecodeError::kTooLong:
      return "error.too_long";
    case DecodeError::kEmptyFrame:
      return "error.empty_frame";
    case DecodeError::kNotProgramText:
      return "error.not_program_text";
    case DecodeError::kCutShort:
      return "error.cut_short";
    case DecodeError::kChanged:
      return "error.changed";
    case DecodeError::kNotMachineLine:
      return "error.not_machine_line";
    case DecodeError::kTooManyReadings:
      return "error.too_many_readings";
    // These two have no advice of their own and leave the switch for the general text below. With
    // no default case, a compiler can point out a new kind that was not given a key.
    case DecodeError::kNone:
    case DecodeError::kDecoderFault:
      break;
  }
  return "error.decoder_fault";
}

std::string PastePage(Language language, std::string_view text, std::string_view reference,
                      std::string_view message_key) {
  TemplateValues values;
  values.Text("lang", LanguageCode(language)).Text("text", text).Text("reference", reference);
  // The value is set even when there is no message, because RenderTemplate ends the program when a
  // template names a value that was not given.
  values.Markup("message",
                message_key.empty()
                    ? Html()
                    : Fragment("message.html", language,
                               TemplateValues().Text("message", PageText(language, message_key))));
  return Page(language, PageText(language, "paste.title"),
              Fragment("paste.html", language, values));
}

std::string ReceivedPage(Language language, const Receipt& receipt) {
  // Optional parts are passed as empty Html rather than left out, for RenderTemplate accepts an
  // empty value but not an absent one. More than one line means that the text was ambiguous, which
  // brings in the notice.
  TemplateValues values;
  values.Text("lang", LanguageCode(language))
      .Text("receipt", std::to_string(receipt.id))
      .Markup("reference", receipt.reference.empty()
                               ? Html()
                               : Fragment("reference.html", language,
                                          TemplateValues().Text("reference", receipt.reference)))
      .Markup("notice", receipt.lines.size() > 1
                            ? Fragment("notice.html", language,
                                       TemplateValues().Text(
                                           "notice", PageText(language, "received.ambiguous")))
                            : Html())
      .Markup("readings", Readings(language, receipt));
  return Page(language, PageText(language, "received.title"),
              Fragment("received.html", language, values));
}

std::string NoticePage(Language language, std::string_view heading_key, std::string_view text_key) {
  TemplateValues values;
  // The heading key serves twice, as the heading on the page and as the title in the layout.
  values.Text("heading", PageText(language, heading_key))
      .Text("text", PageText(language, text_key));
  return Page(language, PageText(language, heading_key),
              Fragment("notice_page.html", language, values));
}

std::string VendorListPage(Language language, const ReceiptFilter& filter,
                           const std::vector<Receipt>& receipts, int page, int pages) {
  Html table;
  // An empty result replaces the whole table, its header included, with one paragraph.
  if (receipts.empty()) {
    table = Fragment("paragraph.html", language,
                     TemplateValues().Text("text", PageText(language, "vendor.none")));
  } else {
    Html rows;
    for (const Receipt& receipt : receipts) {
      TemplateValues row;
      row.Text("lang", LanguageCode(language))
          .Text("id", std::to_string(receipt.id))
          .Text("received_at", receipt.received_at)
          .Text("reference", receipt.reference)
          .Text("status", StatusText(language, receipt.status))
          .Text("hardware", HardwareAddresses(receipt))
          .Text("client", receipt.client_address);
      // Rows are rendered one at a time and joined as Html, then handed to the table through
      // Markup, so their values are escaped once and not again.
      rows += Fragment("vendor_row.html", language, row);
    }
    table = Fragment("vendor_table.html", language, TemplateValues().Markup("rows", rows));
  }
  // Gives empty Html for a page outside 1 to pages: on page 1 of 3, "newer" would lead to page 0
  // and vanishes, while "older" leads to page 2. The filter travels in the link, so paging keeps
  // the search.
  auto page_link = [&](int target, std::string_view key) {
    if (target < 1 || target > pages) return Html();
    TemplateValues link;
    link.Text("href", "/vendor/received?" + ListQuery(language, filter, target))
        .Text("text", PageText(language, key));
    return Fragment("link.html", language, link);
  };
  TemplateValues values;
  // The query is built for page 1, so it carries the language and the filters but no page number.
  values.Text("lang", LanguageCode(language))
      .Text("reference", filter.reference)
      .Text("hardware", filter.hardware_address)
      .Text("query", ListQuery(language, filter, 1))
      .Markup("table", table)
      .Text("page", std::to_string(page))
      .Text("pages", std::to_string(pages))
      .Markup("newer", page_link(page - 1, "vendor.newer"))
      .Markup("older", page_link(page + 1, "vendor.older"));
  return Page(language, PageText(language, "vendor.title"),
              Fragment("vendor_list.html", language, values));
}

std::string VendorReceiptPage(Language language, const Receipt& receipt,
                              const std::optional<Receipt>& previous, PreviousBasis basis) {
  Html changes;
  // The absence of an earlier receipt and an earlier one without differences get separate texts,
  // so the vendor can tell the two cases apart.
  if (!previous) {
    changes = Fragment("paragraph.html", language,
                       TemplateValues().Text("text", PageText(language, "vendor.no_previous")));
  } else {
    // The earlier receipt goes first, so that before and after in each change keep their meaning.
    const std::vector<FactChange> found = DiffFacts(previous->lines, receipt.lines);
    Html rows;
    for (const FactChange& change : found) {
      // A side can hold several values when its text had several readings; they are joined as "a /
      // b". An empty value still shows, as the text for a missing fact.
      auto shown = [&](const std::vector<std::string>& values) {
        std::string text;
        for (const std::string& value : values) {
          if (!text.empty()) text += " / ";
          text += ShownValue(language, value);
        }
        // The mark for an uncertain change is added on both sides, since the lambda runs once for
        // before and once for after.
        if (!change.certain) text += " " + std::string(PageText(language, "vendor.uncertain"));
        return text;
      };
      const std::string name = kFactNames[change.slot - 1];
      TemplateValues row;
      row.Text("name", name)
          .Text("label", PageText(language, "fact." + name))
          .Text("before", shown(change.before))
          .Text("after", shown(change.after));
      rows += Fragment("change_row.html", language, row);
    }
    // Two page texts are joined into one sentence that tells the vendor how the earlier receipt
    // was found. Any basis other than kReference is worded as a hardware match.
    const std::string basis_text =
        std::string(PageText(language, "vendor.changes")) + " " +
        std::string(PageText(language, basis == PreviousBasis::kReference
                                           ? "vendor.changes_by_reference"
                                           : "vendor.changes_by_hardware"));
    TemplateValues table;
    table.Text("lang", LanguageCode(language))
        .Text("basis", basis_text)
        .Text("previous", std::to_string(previous->id))
        .Markup("rows", rows);
    changes = Fragment("change_table.html", language, table);
    // The paragraph is added below the table, not put in its place, so the table's line on the
    // earlier receipt and its basis stays visible.
    if (found.empty()) {
      changes += Fragment("paragraph.html", language,
                          TemplateValues().Text("text", PageText(language, "vendor.no_changes")));
    }
  }
  TemplateValues values;
  // The reference and the pasted text come from the customer; Text escapes them, while only
  // rendered fragments go in through Markup.
  values.Text("lang", LanguageCode(language))
      .Text("receipt", std::to_string(receipt.id))
      .Text("received_at", receipt.received_at)
      .Text("reference", receipt.reference)
      .Text("status", StatusText(language, receipt.status))
      .Text("client", receipt.client_address)
      .Markup("changes", changes)
      .Markup("readings", Readings(language, receipt))
      .Text("text", receipt.text);
  return Page(
      language,
      std::string(PageText(language, "vendor.receipt_title")) + " " + std::to_string(receipt.id),
      Fragment("vendor_receipt.html", language, values));
}

// Adds the surrounding quotes itself and appends to out, so callers write only the key and the
// separators around it.
void AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const unsigned char byte = static_cast<unsigned char>(text[0]);
    // Each invalid byte becomes one replacement escape, written in ASCII, and reading goes on at
    // the next byte. This keeps the answer valid UTF-8.
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[0];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      // The whole sequence is copied, so letters beyond ASCII stay as UTF-8.
      out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  out += '"';
}

std::string ReceiptJson(const Receipt& receipt) {
  std::string out = "{\"id\": " + std::to_string(receipt.id) + ", \"received_at\": ";
  AppendJsonText(out, receipt.received_at);
  out += ", \"reference\": ";
  AppendJsonText(out, receipt.reference);
  out += ", \"status\": ";
  AppendJsonText(out, receipt.status);
  out += ", ";
  // Only a text with exactly one reading has a definite line and facts. With none or several, both
  // are null, and the caller must look at the readings, which are written in either case.
  if (receipt.lines.size() == 1) {
    AppendLineAndFactsJson(out, receipt.lines.front());
  } else {
    out += "\"line\": null, \"facts\": null";
  }
  out += ", ";
  AppendReadingsJson(out, receipt.lines);
  out += '}';
  return out;
}

std::string ReceiptListJson(const std::vector<Receipt>& receipts, std::int64_t total, int page,
                            int page_size) {
  // The total comes from the caller and is not the length of this array, which holds a single
  // page.
  std::string out = "{\"total\": " + std::to_string(total) + ", \"page\": " + std::to_string(page) +
                    ", \"page_size\": " + std::to_string(page_size) + ", \"receipts\": [";
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    if (i > 0) out += ", ";
    out += ReceiptJson(receipts[i]);
  }
  return out + "]}";
}

std::string ReceiptDetailJson(const Receipt& receipt, const std::optional<Receipt>& previous,
                              PreviousBasis basis) {
  std::string out = "{\"receipt\": " + ReceiptJson(receipt) + ", \"client_address\": ";
  AppendJsonText(out, receipt.client_address);
  out += ", \"text\": ";
  AppendJsonString(out, receipt.text);
  out += ", \"previous\": ";
  if (!previous) {
    // Both keys stay present as null, and "compared_by" is left out, since there was no
    // comparison. The brace closes the object opened above.
    out += "null, \"changes\": null}";
    return out;
  }
  out += std::to_string(previous->id) + ", \"compared_by\": ";
  AppendJsonText(out, basis == PreviousBasis::kReference ? "reference" : "hardware_address");
  out += ", \"changes\": [";
  bool first = true;
  for (const FactChange& change : DiffFacts(previous->lines, receipt.lines)) {
    // The separator goes before each object except the first, so no comma trails at the end.
    out += first ? "{" : ", {";
    first = false;
    out += "\"fact\": ";
    AppendJsonText(out, kFactNames[change.slot - 1]);
    // The pairs hold pointers, so the two lists are not copied; both sides then go through the
    // same loop and get the same form.
    for (const auto& [name, values] :
         {std::make_pair("before", &change.before), std::make_pair("after", &change.after)}) {
      out += std::string(", \"") + name + "\": [";
      for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0) out += ", ";
        AppendJsonString(out, (*values)[i]);
      }
      out += ']';
    }
    out += std::string(", \"certain\": ") + (change.certain ? "true" : "false") + "}";
  }
  return out + "]}";
}

std::string ReceiptsCsv(const std::vector<Receipt>& receipts) {
  // The order of these names must match the order in which the cells are written below; a new
  // column has to be added in both places.
  std::string csv = "id,received_at,reference,client_address,status,reading,line";
  for (const char* name : kFactNames) csv += std::string(",") + name;
  // RFC 4180 ends each record with CRLF, the header included.
  csv += "\r\n";
  for (const Receipt& receipt : receipts) {
    // A receipt without lines gives no row, and one with two readings gives two rows with the same
    // id, numbered 1 and 2 in the reading column.
    for (std::size_t i = 0; i < receipt.lines.size(); ++i) {
      // Of these cells only the reference goes through CsvTypedField; the two numbers are written
      // without quotes.
      csv += std::to_string(receipt.id) + "," + CsvField(receipt.received_at) + "," +
             CsvTypedField(receipt.reference) + "," + CsvField(receipt.client_address) + "," +
             CsvField(receipt.status) + "," + std::to_string(i + 1) + "," +
             CsvField(EscapeForDisplay(receipt.lines[i]));
      MachineFacts facts;
      std::string why;
      const bool split = SplitMachineLine(receipt.lines[i], facts, why);
      for (int slot = 0; slot < kSlotCount; ++slot) {
        // The comma is written even when the line could not be split, so the fact cells stay empty
        // but the row keeps its number of columns.
        csv += ",";
        if (split) csv += CsvField(EscapeForDisplay(facts[slot]));
      }
      csv += "\r\n";
    }
  }
  return csv;
}

}  // namespace machinedata::serve
