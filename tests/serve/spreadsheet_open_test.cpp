// The vendor's workbooks opened as a spreadsheet program opens them: LibreOffice converts each to
// CSV that quotes its text cells and writes every cell as shown, so that a text, a number and a
// time of day can be told apart, and the expected rows are written out by hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "render/spreadsheet_export.h"

namespace machinedata::serve {
namespace {

namespace fs = std::filesystem;

class OpenedWorkbook : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/pasteline-sheet-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The workbook's sheet as LibreOffice shows it: text quoted, numbers and times as shown, UTF-8.
  std::string Opened(const std::string& workbook) {
    const fs::path file = folder_ / "export.xml";
    std::ofstream(file, std::ios::binary) << workbook;
    const std::string command =
        "soffice -env:UserInstallation=file://" + (folder_ / "profile").string() +
        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,true'"
        " --outdir " +
        folder_.string() + " " + file.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "soffice (libreoffice-calc-nogui) failed";
    std::ifstream opened(folder_ / "export.csv", std::ios::binary);
    std::ostringstream text;
    text << opened.rdbuf();
    EXPECT_TRUE(opened) << "no sheet converted";
    return text.str();
  }

  static std::string Line(const std::string& text, int number) {
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i <= number && std::getline(lines, line);) ++i;
    return line;
  }

  fs::path folder_;
};

TEST_F(OpenedWorkbook, ReceiptsKeepZerosSerialsTimesAndLetters) {
  store::Receipt receipt;
  receipt.id = 7;
  receipt.received_at = "2027-01-04T15:23:37Z";
  receipt.reference = "0012345";
  receipt.client_address = "192.0.2.7";
  MachineFacts facts;
  facts[0] = "00-1A-2B-3C-4D-5E";
  facts[9] = "1234567890123456789";
  receipt.readings.push_back({"x", facts});
  receipt.licences.resize(1);
  receipt.licences[0].serial = 4000000000u;
  receipt.licences[0].product = "Łódź =1+2";
  const std::string workbook = RenderSheetOpening("received", ReceiptColumns()) +
                               RenderSheetRows(ReceiptRows({receipt})) + RenderSheetClosing();
  // LibreOffice reads the workbook as UTF-8 whatever it declares; Excel goes by the declaration,
  // and opens the file by the processing instruction after it.
  EXPECT_EQ(workbook.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<?mso-application progid=\"Excel.Sheet\"?>\r\n",
                           0),
            0u)
      << workbook;
  const std::string opened = Opened(workbook);
  EXPECT_EQ(Line(opened, 0).rfind("\"id\",\"received_at\",\"reference\",", 0), 0u) << opened;
  EXPECT_EQ(Line(opened, 1),
            "7,2027-01-04 15:23:37,\"0012345\",\"192.0.2.7\",\"decoded\",1,\"x\","
            "\"00-1A-2B-3C-4D-5E\",,,,,,,,,\"1234567890123456789\",,,4000000000,\"Łódź =1+2\"")
      << opened;
}

TEST_F(OpenedWorkbook, EntitlementsKeepZerosDatesAndTheCustomerAndRequiredGroupsLast) {
  EntitlementWithActivations exported;
  store::Entitlement& entitlement = exported.entitlement;
  entitlement.id = 3;
  entitlement.reference = "0012345";
  entitlement.product = "1234567890123456789";
  entitlement.seats = 2;
  entitlement.seats_used = 1;
  entitlement.features = 0b1010;
  entitlement.expires = "2027-12-31";
  entitlement.created = "2027-01-04T15:23:37Z";
  entitlement.customer_name = "Zażółć gęślą jaźń";
  entitlement.customer_email = "zofia@example.com";
  entitlement.required_groups = 0b1010;  // processor, drive C:
  store::Activation activation;
  activation.id = 9;
  activation.seat_number = 1;
  activation.activated_at = "2027-01-04T16:00:05Z";
  activation.receipt_id = 7;
  activation.licence.serial = 4000000000u;
  activation.licence.expires = "2027-12-31";
  exported.activations.push_back(activation);
  const std::string opened =
      Opened(RenderSheetOpening("entitlements", EntitlementColumns()) +
             RenderSheetRows(EntitlementRows({exported})) + RenderSheetClosing());
  EXPECT_EQ(Line(opened, 1),
            "3,\"0012345\",\"1234567890123456789\",2,1,\"1,3\",1,2027-12-31,0,0,"
            "2027-01-04 15:23:37,0,9,1,2027-01-04 16:00:05,7,4000000000,2027-12-31,,,0,"
            "\"Zażółć gęślą jaźń\",\"zofia@example.com\",\"processor,drive_c\"")
      << opened;
}

}  // namespace
}  // namespace machinedata::serve
