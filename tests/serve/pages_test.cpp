// The pages without HTTP: the one escaping function, the language choice, what each code means,
// and every page in both languages filled completely.
#include "http/http_message.h"
#include "render/activation_chart.h"
#include "render/receipt_pages.h"

#include <gtest/gtest.h>

#include "case_tables.h"
#include "page_files.h"
#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace std::string_literals;

// Text that already looks escaped is escaped again, so "&amp;" becomes "&amp;amp;". In the rows
// with invalid UTF-8, each bad byte gives one U+FFFD (EF BF BD): the two-byte overlong form gives
// two, the three-byte surrogate three. A NUL is replaced the same way, and the "<" after a stray
// FF is still escaped.
TEST(EscapeHtml, EscapesMarkupAndKeepsEverythingElse) {
  const struct {
    // These are std::string rather than const char* so that the row with a NUL, written with the s
    // suffix, keeps its full length. Its expected value is split into two literals because "b" is
    // a hex digit and would otherwise be read as part of the \xbd escape.
    std::string text;
    std::string html;
  } cases[] = {
      {"plain 123", "plain 123"},
      {"<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},
      {"\x01\x1f\r\n\t\x7f", "\x01\x1f\r\n\t\x7f"},  // the program's control bytes stay
      {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe2\x80\x9e\xf0\x9f\x98\x80",
       "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe2\x80\x9e\xf0\x9f\x98\x80"},
      {"a\0b"s,
       "a\xef\xbf\xbd"
       "b"},
      {"\xff<", "\xef\xbf\xbd&lt;"},
      {"\xc3", "\xef\xbf\xbd"},                                  // cut sequence
      {"\xc0\xbc", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong "<"
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.text), c.html) << c.text;
}

TEST(RenderTemplate, FillsSectionsListsAndFlagsWithEscapedValues) {
  // Two rows that differ in "last" let a template put a separator after the first and none after
  // the second.
  std::vector<TemplateValues> rows(2);
  rows[0].Text("cell", "<a>").Flag("last", false);
  rows[1].Text("cell", "b&").Flag("last", true);
  TemplateValues values;
  // "empty" and "none" are set but hold nothing. A section over either is skipped and its {{^...}}
  // form is shown, just as for a flag that is off. A name that was not set at all ends the program
  // instead, as the death test below shows.
  values.Text("title", "\"T\"")
      .Text("empty", "")
      .Flag("on", true)
      .Flag("off", false)
      .List("rows", rows)
      .List("none", {});
  // In the rows case the first item gives "<", the escaped cell, a comma because "last" is false,
  // then the outer title and ">". The second item gives the same without the comma. Markup written
  // in the template itself stays as it is; the values put into it are escaped.
  const testing_support::TextCase cases[] = {
      {"{{title}}|{{@paste.send}}", "&quot;T&quot;|Send"},
      {"{{#on}}yes{{/on}}{{#off}}no{{/off}}{{^off}}not{{/off}}", "yesnot"},
      {"{{#title}}[{{title}}]{{/title}}{{#empty}}x{{/empty}}{{^empty}}-{{/empty}}",
       "[&quot;T&quot;]-"},
      // Each item's values, and the outer ones where the item has none of the name.
      {"{{#rows}}<{{cell}}{{^last}},{{/last}}{{title}}>{{/rows}}",
       "<&lt;a&gt;,&quot;T&quot;><b&amp;&quot;T&quot;>"},
      {"{{#none}}x{{/none}}{{^none}}empty{{/none}}", "empty"},
      // A section inside a section of the same name's kind closes at its own end.
      {"{{#on}}a{{#rows}}{{#last}}L{{/last}}{{/rows}}b{{/on}}", "aLb"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile file{"test.html", c.given};
    EXPECT_EQ(RenderTemplate(file, Language::kEnglish, values).markup(), c.expected) << c.given;
  }
}

// The faults in order: a name without a value, a section without an end, an end of another name,
// an end with nothing open, an unknown page text, an unknown included file and a tag that is not
// closed.
TEST(RenderTemplateDeathTest, EndsTheProgramOnItsOwnFaults) {
  // "on" has a value, so the section cases fail for their missing or wrong end and not for an
  // unknown name.
  const TemplateValues values = TemplateValues().Flag("on", true);
  for (const char* source : {"{{missing}}", "{{#on}}no end", "{{#on}}x{{/other}}", "{{/on}}",
                             "{{@no.such.text}}", "{{>no_such_file.html}}", "{{on"}) {
    const EmbeddedFile file{"test.html", source};
    // EXPECT_DEATH runs the statement in a child process, so the loop goes on to the next source.
    // The message on stderr must name the template, which is the name given to EmbeddedFile above.
    EXPECT_DEATH(RenderTemplate(file, Language::kEnglish, values), "template test.html") << source;
  }
}

// A parameter of "pl" or "en" wins over the header; another value such as "de" is passed over and
// the header decides. A language without a q counts as 1, so "en;q=0.9, pl" gives Polish, while
// 0.4 against 0.5 gives English. With q=0 Polish is ruled out, and English is the answer when
// neither language is named.
TEST(ChooseLanguage, PolishOnlyWhenItIsPreferred) {
  const struct {
    const char* parameter;
    const char* accept_language;
    Language language;
  } cases[] = {
      {"", "", Language::kEnglish},
      {"", "pl", Language::kPolish},
      {"", "PL-pl", Language::kPolish},
      {"", "en;q=0.9, pl", Language::kPolish},
      {"", "pl;q=0.4, en;q=0.5", Language::kEnglish},
      {"", "pl;q=0", Language::kEnglish},
      {"", "plx, xpl, pl-", Language::kPolish},  // "pl-" is Polish; the others are not
      {"", "fr, de;q=0.9", Language::kEnglish},
      {"pl", "en", Language::kPolish},
      {"en", "pl", Language::kEnglish},
      {"de", "pl", Language::kPolish},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLanguage(c.parameter, c.accept_language), c.language)
        << c.parameter << " / " << c.accept_language;
  }
}

TEST(ReceivedPage, NamesWhatEachCodeMeans) {
  const struct {
    // Fields are split by "|": the first is the hardware address, the second the architecture, the
    // seventh the Windows version, the ninth the drive type, the tenth the drive serial and the
    // eleventh the IP address. It is a std::string because the last row holds a NUL, which the
    // page must show as the text \x00.
    std::string line;
    const char* fact;
    // The text runs across the cell border, so the value and its meaning must stand side by side.
    // The serial is shown as its 32 bits in hex: -817 is 2^32 - 817, or FFFFFCCF, and 305419896 is
    // 12345678. An unknown version such as 1234 keeps its number and has an empty meaning.
    const char* shown;  // the value cell and the meaning cell
  } cases[] = {
      {"|9|2|8664|6|10|603|1|2|0||", "processor_architecture",
       "9</td><td>x64 (AMD or Intel 64-bit)"},
      {"|12|2|586|6|10|1000|1|2|0||", "processor_architecture", "12</td><td>ARM64"},
      {"|0|2|586|6|10|602|1|2|0||", "os_version", "602</td><td>Windows 8 or Windows Server 2012"},
      {"|0|2|586|6|10|1000|1|2|0||", "os_version", "1000</td><td>Windows 10 or later"},
      {"|0|2|586|6|10|1234|1|2|0||", "os_version", "1234</td><td></td>"},
      {"|0|2|586|6|10|601|1|2|0||", "drive_c_type", "2</td><td>fixed disk"},
      {"|0|2|586|6|10|601|1|4|0||", "drive_c_type", "4</td><td>CD or DVD drive"},
      {"|0|2|586|6|10|601|1|2|-817||", "drive_c_serial",
       "-817</td><td>shown by Windows as FFFF-FCCF"},
      {"|0|2|586|6|10|601|1|2|305419896||", "drive_c_serial",
       "305419896</td><td>shown by Windows as 1234-5678"},
      {"|0|2|586|6|10|601|1|2|0||", "hardware_address", "(none)</td><td></td>"},
      {"|0|2|586|6|10|601|1|2|0|10.0.0.1\0\x01.5|"s, "ip_address", "10.0.0.1\\x00\\x01.5</td>"},
  };
  for (const auto& c : cases) {
    Receipt receipt;
    receipt.id = 12;
    receipt.status = DecodeStatus::kDecoded;
    receipt.readings = ReadingsOf({c.line});
    const std::string page = RenderReceivedPage(Language::kEnglish, receipt);
    const std::size_t row = page.find(std::string("<tr id=\"fact-") + c.fact + "\">");
    // This must stop the test, since substr below throws when it starts at npos.
    ASSERT_NE(row, std::string::npos) << c.fact;
    // The search is cut to the one row, so the same words in another fact's row cannot make the
    // case pass.
    const std::string cells = page.substr(row, page.find("</tr>", row) - row);
    EXPECT_NE(cells.find(c.shown), std::string::npos) << cells;
  }
  Receipt polish;
  polish.readings = ReadingsOf({"|9|2|8664|6|10|601|1|2|0||"});
  EXPECT_NE(
      RenderReceivedPage(Language::kPolish, polish).find("Windows 7 lub Windows Server 2008 R2"),
      std::string::npos);
}

// Every page and fragment in both languages: no placeholder left, every page text present in
// both languages.
TEST(Pages, EveryPageFillsInBothLanguages) {
  // Two readings with an ambiguous status make the pages show more than one candidate. The other
  // receipts are copied from this one and then changed, so the order of these lines matters.
  Receipt receipt;
  receipt.id = 3;
  receipt.reference = "R";
  receipt.status = DecodeStatus::kAmbiguous;
  receipt.readings = ReadingsOf({testing_support::kExampleLine, "0A-0B|0|2|586|6|10|601|1|2|1||"});
  Receipt previous = receipt;
  previous.id = 1;
  previous.readings = ReadingsOf({testing_support::kExampleLine});
  Receipt licensed = previous;
  // One licence stays as constructed and one has a text and features, so the licence list is
  // filled from both kinds of entry.
  licensed.licences.resize(2);
  licensed.licences[1].text = "MDL-X";
  licensed.licences[1].features = 5;
  LicencePanel issuing;
  issuing.issuing = true;
  // The later panels start as copies of the issuing one, so "issuing" is set in all of them and
  // each adds one further state.
  LicencePanel confirming = issuing;
  confirming.confirm = true;
  LicencePanel refused = issuing;
  refused.refusal = Refusal::kIssueBadExpiry;
  LicencePanel checked = issuing;
  checked.checked = true;
  // The first checked line keeps its default result; the second is marked as read with five
  // differing groups, so both go through the page.
  checked.check.push_back({"line", {}});
  checked.check.push_back({"line", {}});
  checked.check[1].check.read = true;
  checked.check[1].check.differing_groups = 5;
  for (Language language : {Language::kEnglish, Language::kPolish}) {
    const std::string pages[] = {
        RenderReceivedPage(language, receipt, "0123456789abcdef0123456789abcdef"),
        RenderPrivateLinkPage(language, receipt),
        RenderPrivateLinkPage(language, licensed),
        RenderVendorReceiptPage(language, licensed, previous, PreviousBasis::kReference, issuing),
        RenderVendorReceiptPage(language, licensed, previous, PreviousBasis::kReference,
                                confirming),
        RenderVendorReceiptPage(language, licensed, previous, PreviousBasis::kReference, refused),
        RenderVendorReceiptPage(language, receipt, previous, PreviousBasis::kReference, checked),
        RenderVendorReceiptPage(language, receipt, previous, PreviousBasis::kReference, issuing),
        RenderPastePage(language, "", ""),
        RenderPastePage(language, "x", "y", Refusal::kUnreadable, DecodeError::kCutShort),
        RenderReceivedPage(language, receipt),
        RenderNoticePage(language, "notfound.title", "notfound.text"),
        RenderVendorListPage(language, {"R", "0A"}, {receipt, previous}, 2, 3),
        RenderVendorListPage(language, {}, {}, 1, 1),
        RenderVendorReceiptPage(language, receipt, previous, PreviousBasis::kReference, {}),
        RenderVendorReceiptPage(language, receipt, std::nullopt, PreviousBasis::kHardwareAddress,
                                {}),
    };
    for (const std::string& page : pages) {
      EXPECT_EQ(page.find("{{"), std::string::npos) << page;
      // rfind with position 0 looks at the start of the page alone, which makes this a test for
      // the prefix.
      EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    }
  }
  // The loop counts through the enumerators as integers, so a new value between these two is
  // covered without a change here, but one placed after kDecoderFault is not reached.
  for (int kind = static_cast<int>(DecodeError::kNone);
       kind <= static_cast<int>(DecodeError::kDecoderFault); ++kind) {
    const std::string_view text =
        RefusalText(Language::kEnglish, Refusal::kUnreadable, static_cast<DecodeError>(kind));
    EXPECT_NE(text.rfind("error.", 0), 0u) << text;
  }
  // Each text has its Polish form: the Polish page never falls back to English.
  std::string_view texts = page_files::kTextsTsv.content;
  // With an empty table the loop below would check nothing.
  ASSERT_FALSE(texts.empty());
  int rows = 0;
  while (!texts.empty()) {
    const std::string_view line = texts.substr(0, texts.find('\n'));
    // The last line may have no newline. Its size plus one would then pass the end of the view,
    // which remove_prefix does not allow, so the smaller length is taken.
    texts.remove_prefix(std::min(texts.size(), line.size() + 1));
    // The empty test comes first because line[0] needs at least one character.
    if (line.empty() || line[0] == '#') continue;
    ++rows;
    const std::size_t first_tab = line.find('\t');
    // If there is no first tab, npos + 1 wraps to 0 and this search finds nothing either, so the
    // assertion below catches a line with no tab as well as one with a single tab.
    const std::size_t second_tab = line.find('\t', first_tab + 1);
    ASSERT_NE(second_tab, std::string_view::npos) << line;
    // At least one character must follow the second tab. For "k", "en" and an empty third column
    // the size is 5 and the second tab is at 4, so 5 > 5 fails.
    EXPECT_GT(line.size(), second_tab + 1) << line;
  }
  // A lower bound, so that a table whose lines were nearly all skipped does not pass.
  EXPECT_GT(rows, 50);
}

}  // namespace
}  // namespace machinedata::serve

namespace machinedata::serve {
namespace {

// Every new field of the licence pages, each holding markup: none of it reaches a page as markup.
TEST(Pages, LicenceFieldsAreEscapedWhereverTheyAppear) {
  // The quotes and ">" would end an attribute and its tag, and "<b>" would then open an element,
  // so the value does harm both inside an attribute and in plain text.
  const std::string hostile = "\"'><b>&x";
  const std::string escaped = "&quot;&#39;&gt;&lt;b&gt;&amp;x";
  Receipt receipt;
  receipt.id = 4;
  receipt.status = DecodeStatus::kDecoded;
  receipt.readings = ReadingsOf({testing_support::kExampleLine});
  IssuedLicence licence;
  // Each field ends in its own word, so a match shows which field was written. The word follows
  // the escaped part directly, so "f-product" cannot pass for "product".
  licence.product = hostile + "product";
  licence.issued = hostile + "issued";
  licence.expires = hostile + "expires";
  licence.text = hostile + "text";
  receipt.licences = {licence, licence};
  LicencePanel panel;
  panel.issuing = true;
  panel.form_token = hostile + "token";
  panel.fields = {hostile + "f-product", hostile + "f-expires", hostile + "f-features",
                  hostile + "f-tolerance", hostile + "f-required"};
  panel.checked = true;
  panel.checked_licence = hostile + "checked";
  panel.check = {{hostile + "line", {}}, {hostile + "line", {}}};
  // Copied after the fields are filled, so the confirming page gets the same hostile values.
  LicencePanel confirm = panel;
  confirm.confirm = true;
  const struct {
    std::string page;
    std::vector<std::string> fields;
  } cases[] = {
      {RenderVendorReceiptPage(Language::kEnglish, receipt, std::nullopt, PreviousBasis::kReference,
                               panel),
       {"product", "issued", "expires", "text", "token", "f-product", "f-expires", "f-features",
        "f-tolerance", "f-required", "checked", "line"}},
      {RenderVendorReceiptPage(Language::kPolish, receipt, std::nullopt, PreviousBasis::kReference,
                               confirm),
       {"product", "token", "f-product", "f-expires", "f-features", "f-tolerance", "f-required"}},
      {RenderPrivateLinkPage(Language::kEnglish, receipt), {"text", "product", "expires"}},
      {RenderReceivedPage(Language::kEnglish, receipt, hostile + "link"), {"link"}},
      {RenderVendorListPage(Language::kEnglish, {}, {receipt}, 1, 1), {"product"}},
  };
  for (const auto& c : cases) {
    for (const std::string& field : c.fields) {
      EXPECT_NE(c.page.find(escaped + field), std::string::npos) << field << " in " << c.page;
    }
    // This covers the whole page, so it also catches a field that is not in the list. It relies on
    // the templates having no <b> of their own.
    EXPECT_EQ(c.page.find("<b>"), std::string::npos) << c.page;
  }
}

// Each day's bar at its distance from the first day, scaled to the busiest (4 activations: 100
// high), days outside the window left out; the seats used as a share of the bar's width.
TEST(Pages, ActivationChartPlacesAndScalesEachDaysBar) {
  store::ActivationPicture picture;
  picture.first_day = "2026-10-07";
  picture.days = 90;
  // The window of 90 days runs from 2026-10-07 to 2027-01-04. The first and last entries lie one
  // day outside it, and their 9 would change the scale and the total if they were counted.
  picture.per_day = {{"2026-10-06", 9},
                     {"2026-10-07", 1},
                     {"2026-11-21", 2},
                     {"2027-01-04", 4},
                     {"2027-01-05", 9}};
  picture.seats_used = 3;
  picture.seats = 12;
  const std::string svg = RenderActivationChart(Language::kPolish, picture).markup();
  // Each day is 4 wide: 2026-11-21 is 45 days after the first, so x is 180, and the last day is 89
  // after it, so x is 356. Heights are count * 100 / 4, giving 25, 50 and 100, and y is 100 less
  // the height, so the bars stand on one base line.
  const struct {
    const char* day;
    const char* bar;
  } bars[] = {
      {"2026-10-07",
       "x=\"0\" y=\"75\" width=\"3\" height=\"25\" data-day=\"2026-10-07\" "
       "data-count=\"1\""},
      {"2026-11-21",
       "x=\"180\" y=\"50\" width=\"3\" height=\"50\" data-day=\"2026-11-21\" "
       "data-count=\"2\""},
      {"2027-01-04",
       "x=\"356\" y=\"0\" width=\"3\" height=\"100\" data-day=\"2027-01-04\" "
       "data-count=\"4\""},
  };
  for (const auto& bar : bars) {
    EXPECT_NE(svg.find(bar.bar), std::string::npos) << bar.day << "\n" << svg;
  }
  std::size_t count = 0;
  // The step moves one past the last match, so the next search does not find the same bar again.
  for (std::size_t at = 0; (at = svg.find("<rect class=\"bar\"", at)) != std::string::npos; ++at) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << svg;
  EXPECT_NE(svg.find(">2027-01-04</text>"), std::string::npos) << svg;
  // 3 of 12 seats is a quarter, and a quarter of the full width of 360, which is 90 days at 4
  // each, is 90.
  EXPECT_NE(svg.find("id=\"chart-seats-used\" x=\"0\" y=\"120\" width=\"90\""), std::string::npos)
      << svg;
  // The total is 1 + 2 + 4 = 7, from the days inside the window.
  EXPECT_NE(svg.find("Aktywacje dziennie (90 dni): 7"), std::string::npos) << svg;
}

}  // namespace
}  // namespace machinedata::serve
