// The vendor's CSV exports: every field a client or the vendor chose is quoted and guarded against
// a spreadsheet reading it as a formula.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "case_tables.h"
#include "render/csv_export.h"

namespace machinedata::serve {
namespace {

// Every field a client could have chosen (reference, address, line, each fact) is guarded against
// formulas; every field is quoted, quotes doubled; a whole number such as "-817" stays a number;
// tabs and line breaks in the program's facts are shown as escapes.
TEST(ReceiptsCsv, GuardsAndQuotesEveryFieldAClientChose) {
  Receipt receipt;
  receipt.id = 7;
  receipt.received_at = "2026-12-13T21:42:21Z";
  receipt.reference = "=HYPERLINK(\"x\")";
  receipt.client_address = "=cmd|' /C calc'!A0";
  MachineFacts facts;
  const char* values[] = {"@A1", "-1+2", "-817", "\t3",  "\r4", "=5",
                          "+6",  "7",    "-8",   "x\"y", "=9",  "@10"};
  for (int slot = 0; slot < 12; ++slot) facts[slot] = values[slot];
  receipt.readings.push_back({"-A|1", facts});
  const std::string csv = RenderReceiptsCsv({receipt});
  const std::string row = csv.substr(csv.find("\r\n") + 2);
  EXPECT_EQ(
      row,
      "7,\"2026-12-13T21:42:21Z\",\"'=HYPERLINK(\"\"x\"\")\",\"'=cmd|' /C calc'!A0\","
      "\"decoded\",1,"
      "\"'-A|1\",\"'@A1\",\"'-1+2\",\"-817\",\"\\x093\",\"\\x0d4\",\"'=5\",\"+6\",\"7\",\"-8\","
      "\"x\"\"y\",\"'=9\",\"'@10\",,\r\n");
  // The newest licence's serial and product: a product the vendor typed is guarded too.
  receipt.licences.resize(2);
  receipt.licences[0].serial = 1;
  receipt.licences[1].serial = 4000000000u;
  receipt.licences[1].product = "=1+2";
  const std::string licensed = RenderReceiptsCsv({receipt});
  EXPECT_EQ(licensed.substr(licensed.size() - 27), "\"'@10\",4000000000,\"'=1+2\"\r\n");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")).substr(csv.find(",gateway")),
            ",gateway,licence_serial,licence_product");
}

// A spreadsheet program trims blanks and folds full-width and small forms to ASCII before it
// looks for a formula: a field that begins with such a blank or form is written as text in both
// exports, in every guarded column. Written out by hand: each text beside its field in the CSV.
TEST(Csv, WritesAsTextWhatASpreadsheetCouldTrimOrFoldIntoAFormula) {
  const testing_support::TextCase cases[] = {
      {"\u00A0=1+2", "\"'\u00A0=1+2\""},
      {"\u00A0order 7", "\"'\u00A0order 7\""},
      {"\u3000=1+2", "\"'\u3000=1+2\""},
      {"\u3000", "\"'\u3000\""},
      {"\uFF1D1+2", "\"'\uFF1D1+2\""},
      {"\uFF0B1", "\"'\uFF0B1\""},
      {"\uFF0D1", "\"'\uFF0D1\""},
      {"\uFF20SUM(A1)", "\"'\uFF20SUM(A1)\""},
      {"\uFE661+2", "\"'\uFE661+2\""},
      {"\uFE621", "\"'\uFE621\""},
      {"\uFE631", "\"'\uFE631\""},
      {"\uFE6BSUM(A1)", "\"'\uFE6BSUM(A1)\""},
      {" =1+2", "\"' =1+2\""},
      {"   @SUM(A1)", "\"'   @SUM(A1)\""},
      {" \t1", "\"' \t1\""},
      {" \u00A0=1", "\"' \u00A0=1\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"\n=1", "\"'\n=1\""},
      {"=1", "\"'=1\""},
      {" -817", "\" -817\""},
      {" order 7", "\" order 7\""},
      {"order\u00A0=7", "\"order\u00A0=7\""},
      {"\u00E9=1", "\"\u00E9=1\""},
      {"\uFF21", "\"\uFF21\""},
      {"-817", "\"-817\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Receipt receipt;
    receipt.id = 7;
    receipt.received_at = "2026-12-13T21:42:21Z";
    receipt.reference = c.given;
    receipt.readings.push_back({"x", std::nullopt});
    receipt.licences.resize(1);
    receipt.licences[0].serial = 3;
    receipt.licences[0].product = c.given;
    const std::string row = RenderCsvRows({receipt});
    EXPECT_EQ(row.rfind("7,\"2026-12-13T21:42:21Z\"," + std::string(c.expected) + ",", 0), 0u)
        << row;
    EXPECT_EQ(row.substr(row.size() - std::strlen(c.expected) - 4),
              "3," + std::string(c.expected) + "\r\n")
        << row;
    EntitlementWithActivations exported;
    exported.entitlement.id = 5;
    exported.entitlement.reference = c.given;
    exported.entitlement.product = c.given;
    const std::string entitlement_row = RenderEntitlementsCsvRows({exported});
    EXPECT_EQ(entitlement_row.rfind("5," + std::string(c.expected) + "," + c.expected + ",1,0,", 0),
              0u)
        << entitlement_row;
  }
}

}  // namespace
}  // namespace machinedata::serve
