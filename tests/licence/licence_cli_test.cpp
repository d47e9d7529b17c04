// `pasteline licence` as a vendor's script runs it: keygen, issue, check, show, their exit
// statuses, and the key-file errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "licence/today.h"
#include "licence_test_support.h"
#include "temporary_folder.h"
#include "test_helpers.h"

namespace machinedata {
namespace {

using testing_support::kSampleLine;

struct CommandRun {
  std::string out;
  std::string err;
  int status;
};

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LicenceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this run's own: two runs of the suite on one machine must not share key files.
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
  }

  // Runs pasteline with the arguments (a shell command line, which may give its own standard
  // input), standard output and error apart.
  CommandRun Pasteline(const std::string& arguments) {
    const std::string err_path = dir_ + "/stderr";
    const std::string command =
        std::string(PASTELINE_PATH) + " </dev/null " + arguments + " 2>'" + err_path + "'";
    const testing_support::ToolRun ran = testing_support::RunCommand(command);
    CommandRun run;
    run.out = ran.output;
    run.status = ran.status;
    run.err = Slurp(err_path);
    return run;
  }

  std::string Keygen() {
    const CommandRun run = Pasteline("licence keygen --out '" + dir_ + "/vendor'");
    EXPECT_EQ(run.status, 0) << run.err;
    return dir_ + "/vendor";
  }

  testing_support::TemporaryFolder folder_;
  std::string dir_;
};

TEST_F(LicenceCommand, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverWritesOverIt) {
  const CommandRun run = Pasteline("licence keygen --out '" + dir_ + "/vendor'");
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat status;
  ASSERT_EQ(stat((dir_ + "/vendor.pem").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(Slurp(dir_ + "/vendor.pub").find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  EXPECT_NE(run.out.find("unsigned char kLicencePublicKey[64] = {"), std::string::npos);
  std::size_t bytes = 0;
  for (std::size_t at = run.out.find("0x"); at != std::string::npos;
       at = run.out.find("0x", at + 1))
    ++bytes;
  EXPECT_EQ(bytes, 64u);

  const std::string private_key = Slurp(dir_ + "/vendor.pem");
  const CommandRun again = Pasteline("licence keygen --out '" + dir_ + "/vendor'");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(Slurp(dir_ + "/vendor.pem"), private_key);
}

TEST_F(LicenceCommand, IssuePrintsTheLicenceAloneAndCheckAnswersWithItsExitStatus) {
  const std::string key = Keygen();
  const CommandRun issued = Pasteline("licence issue --key '" + key +
                                      ".pem' --product Sample "
                                      "--expires 2099-12-31 --features 1,4 --serial 42 --line '" +
                                      std::string(kSampleLine) + "'");
  ASSERT_EQ(issued.status, 0) << issued.err;
  ASSERT_EQ(issued.out.rfind("MDL-", 0), 0u) << issued.out;
  ASSERT_EQ(issued.out.find('\n'), issued.out.size() - 1) << "one line on standard output";
  const std::string licence = issued.out.substr(0, issued.out.size() - 1);

  const std::string check = "licence check --public-key '" + key + ".pub' --product Sample ";
  const CommandRun holds = Pasteline(check + "--line '" + kSampleLine + "' " + licence);
  EXPECT_EQ(holds.status, 0) << holds.out << holds.err;
  EXPECT_NE(holds.out.find("holds: yes\n"), std::string::npos) << holds.out;
  EXPECT_NE(holds.out.find("serial: 42\n"), std::string::npos) << holds.out;
  EXPECT_NE(holds.out.find("expires: 2099-12-31\n"), std::string::npos) << holds.out;
  EXPECT_NE(holds.out.find("features: 1,4\n"), std::string::npos) << holds.out;
  EXPECT_NE(holds.out.find("differing groups: none\n"), std::string::npos) << holds.out;

  const std::string changed = "00-1A-2B-3C-4D-5E|0|2|586|6|10|1000|1|2|99|192.168.1.10|192.168.1.1";
  const CommandRun differs = Pasteline(check + "--line '" + changed + "' '" + licence + "'");
  EXPECT_EQ(differs.status, 1);
  EXPECT_NE(differs.out.find("holds: no, the machine differs"), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find("differing groups: Windows, drive C:\n"), std::string::npos)
      << differs.out;

  const CommandRun json = Pasteline(check + "--json --line '" + changed + "' '" + licence + "'");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"holds\": false, \"reason\": \"machine_differs\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"differing_groups\": [\"windows\", \"drive_c\"]"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"features\": [1, 4]"), std::string::npos) << json.out;

  const CommandRun other_product =
      Pasteline("licence check --public-key '" + key + ".pub' --product Other --line '" +
                kSampleLine + "' " + licence);
  EXPECT_EQ(other_product.status, 1);
  EXPECT_NE(other_product.out.find("another product"), std::string::npos);

  const CommandRun shown = Pasteline("licence show 'Licence: " + licence + "'");
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("product: Sample\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("tolerance: 1\n"), std::string::npos) << shown.out;

  const CommandRun bad = Pasteline(check + "--line '" + kSampleLine + "' 'MDL-05CE3-ET0WS'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("cut short"), std::string::npos) << bad.out;
}

// A tolerance is a number of groups from 0 to 4, as the website takes it; any other is refused
// and no licence printed.
TEST_F(LicenceCommand, IssueTakesOnlyAToleranceFromZeroToFour) {
  const std::string key = Keygen();
  const struct {
    const char* tolerance;
    bool issued;
  } cases[] = {
      {"0", true},    {"1", true},    {"4", true},           {"5", false},  {"9", false},
      {"256", false}, {"260", false}, {"4294967300", false}, {"-1", false}, {"two", false},
  };
  for (const auto& c : cases) {
    const CommandRun run =
        Pasteline("licence issue --key '" + key + ".pem' --product Sample --tolerance '" +
                  c.tolerance + "' --line '" + std::string(kSampleLine) + "'");
    EXPECT_EQ(run.status, c.issued ? 0 : 2) << c.tolerance << ": " << run.err;
    EXPECT_EQ(run.out.rfind("MDL-", 0) == 0, c.issued) << c.tolerance << ": " << run.out;
    if (!c.issued) {
      EXPECT_NE(run.err.find("--tolerance needs a number of groups from 0 to 4"), std::string::npos)
          << c.tolerance << ": " << run.err;
    }
  }
}

// The warning names anyone but the owner who can read the key: its group as well as others.
TEST_F(LicenceCommand, IssueWarnsWhenTheKeysGroupOrOthersCanReadIt) {
  const std::string key = Keygen();
  const struct {
    mode_t mode;
    bool warned;
  } cases[] = {
      {0600, false}, {0400, false}, {0640, true}, {0440, true},
      {0604, true},  {0644, true},  {0660, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod((key + ".pem").c_str(), c.mode), 0);
    const CommandRun run = Pasteline("licence issue --product Sample --line '" +
                                     std::string(kSampleLine) + "' --key '" + key + ".pem'");
    EXPECT_EQ(run.status, 0) << std::oct << c.mode << ": " << run.err;
    EXPECT_EQ(run.err.find("warning: others can read the private key") != std::string::npos,
              c.warned)
        << std::oct << c.mode << ": " << run.err;
  }
}

TEST_F(LicenceCommand, KeyFileFaultsAreClearErrorsAndAReadableKeyAWarning) {
  const std::string key = Keygen();
  const std::string issue =
      "licence issue --product Sample --line '" + std::string(kSampleLine) + "' --key ";

  const CommandRun missing = Pasteline(issue + "'" + dir_ + "/absent.pem'");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such key file"), std::string::npos) << missing.err;
  EXPECT_TRUE(missing.out.empty());

  std::ofstream(dir_ + "/garbage.pem") << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
  chmod((dir_ + "/garbage.pem").c_str(), 0600);
  const CommandRun malformed = Pasteline(issue + "'" + dir_ + "/garbage.pem'");
  EXPECT_EQ(malformed.status, 2);
  EXPECT_NE(malformed.err.find("not a PEM private key"), std::string::npos) << malformed.err;

  const CommandRun public_key = Pasteline(issue + "'" + key + ".pub'");
  EXPECT_EQ(public_key.status, 2) << "a public key is no private key";

  const CommandRun quiet = Pasteline(issue + "'" + key + ".pem'");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  chmod((key + ".pem").c_str(), 0644);
  const CommandRun warned = Pasteline(issue + "'" + key + ".pem'");
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.err.find("warning: others can read the private key"), std::string::npos)
      << warned.err;
  EXPECT_EQ(warned.out.rfind("MDL-", 0), 0u);

  const CommandRun no_public =
      Pasteline("licence check --public-key '" + dir_ + "/absent.pub' --line x MDL-0");
  EXPECT_EQ(no_public.status, 2);
  const CommandRun usage = Pasteline("licence check --line x MDL-0");
  EXPECT_EQ(usage.status, 2);
  const CommandRun two_facts =
      Pasteline("licence check --public-key '" + key + ".pub' --line x --text y MDL-0");
  EXPECT_EQ(two_facts.status, 2);
}

// --require binds groups whatever the tolerance; --format 1 writes the format older verifiers
// read, which has no required groups; a clock more than a day before the issue day is refused.
TEST_F(LicenceCommand, IssueRequiresGroupsAndCheckRefusesAClockSetBack) {
  const std::string key = Keygen();
  const std::string issue = "licence issue --key '" + key + ".pem' --product Sample --line '" +
                            std::string(kSampleLine) + "' ";
  const CommandRun required = Pasteline(issue + "--tolerance 2 --require drive_c,windows");
  ASSERT_EQ(required.status, 0) << required.err;
  const std::string licence = required.out.substr(0, required.out.find('\n'));
  const CommandRun shown = Pasteline("licence show " + licence);
  EXPECT_NE(shown.out.find("tolerance: 2\nrequired groups: Windows, drive C:\nformat: 2\n"),
            std::string::npos)
      << shown.out;

  const std::string check = "licence check --json --public-key '" + key + ".pub' ";
  const std::string windows = "00-1A-2B-3C-4D-5E|0|2|586|6|10|1000|1|2|-817|10.0.0.2|10.0.0.1";
  const CommandRun differs = Pasteline(check + "--line '" + windows + "' " + licence);
  EXPECT_EQ(differs.status, 1);
  EXPECT_NE(differs.out.find("\"reason\": \"machine_differs\""), std::string::npos) << differs.out;
  EXPECT_NE(differs.out.find("\"required_groups\": [\"windows\", \"drive_c\"], "
                             "\"differing_groups\": [\"windows\"]"),
            std::string::npos)
      << differs.out;
  const std::string processor = "00-1A-2B-3C-4D-5E|0|4|586|6|11|601|1|2|-817|10.0.0.2|10.0.0.1";
  EXPECT_EQ(Pasteline(check + "--line '" + processor + "' " + licence).status, 0);

  const int32_t today = TodayInDays();
  const CommandRun one_day = Pasteline(check + "--today " + FormatDate(today - 1).chars +
                                       " --line '" + kSampleLine + "' " + licence);
  EXPECT_EQ(one_day.status, 0) << one_day.out;
  const CommandRun two_days = Pasteline(check + "--today " + FormatDate(today - 2).chars +
                                        " --line '" + kSampleLine + "' " + licence);
  EXPECT_EQ(two_days.status, 1);
  EXPECT_NE(two_days.out.find("\"reason\": \"clock_set_back\", \"message\": \"the computer's "
                              "clock is set back\""),
            std::string::npos)
      << two_days.out;

  const CommandRun first_format = Pasteline(issue + "--format 1");
  ASSERT_EQ(first_format.status, 0) << first_format.err;
  const std::string old = first_format.out.substr(0, first_format.out.find('\n'));
  EXPECT_EQ(old.size(), licence.size());
  const CommandRun old_two_days = Pasteline(check + "--today " + FormatDate(today - 2).chars +
                                            " --line '" + kSampleLine + "' " + old);
  EXPECT_EQ(old_two_days.status, 0) << "format 1 has no check of the clock: " << old_two_days.out;
  EXPECT_NE(old_two_days.out.find("\"format\": 1, \"required_groups\": []"), std::string::npos)
      << old_two_days.out;

  for (const char* refused : {"--require drive", "--require Windows",
                              "--format 1 --require windows", "--format 3", "--format 0"}) {
    const CommandRun run = Pasteline(issue + refused);
    EXPECT_EQ(run.status, 2) << refused;
    EXPECT_TRUE(run.out.empty()) << refused;
    EXPECT_NE(run.err.find(std::string(refused).find("--require") != std::string::npos
                               ? "--require needs group names"
                               : "--format needs 1 or 2"),
              std::string::npos)
        << refused << ": " << run.err;
  }
}

// A last day already past gives a licence that never holds: refused (exit 2, nothing on standard
// output) unless --past-expiry insists; today, the last day that still holds, is issued.
TEST_F(LicenceCommand, IssueRefusesALastDayAlreadyPastUnlessTold) {
  const std::string key = Keygen();
  const std::string issue = "licence issue --key '" + key + ".pem' --product Sample --line '" +
                            std::string(kSampleLine) + "' --expires ";
  const int32_t today = TodayInDays();
  for (const int32_t past : {today - 1, today - 400}) {
    const std::string day = FormatDate(past).chars;
    const CommandRun refused = Pasteline(issue + day);
    EXPECT_EQ(refused.status, 2) << day << ": " << refused.out;
    EXPECT_TRUE(refused.out.empty()) << day;
    EXPECT_NE(refused.err.find("--expires " + day + " is already past"), std::string::npos)
        << refused.err;
    const CommandRun insisted = Pasteline(issue + day + " --past-expiry");
    ASSERT_EQ(insisted.status, 0) << day << ": " << insisted.err;
    const std::string licence = insisted.out.substr(0, insisted.out.find('\n'));
    const CommandRun checked = Pasteline("licence check --json --public-key '" + key +
                                         ".pub' --line '" + kSampleLine + "' " + licence);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("\"reason\": \"expired\""), std::string::npos) << checked.out;
  }
  const CommandRun last_day = Pasteline(issue + FormatDate(today).chars);
  EXPECT_EQ(last_day.status, 0) << last_day.err;
  EXPECT_EQ(last_day.out.rfind("MDL-", 0), 0u) << last_day.out;
}

TEST_F(LicenceCommand, IssuesAndChecksFromTheTextTheCustomerPasted) {
  const std::string key = Keygen();
  // The sample line's paste text as a web page receives it: the program's bytes read in code page
  // 1252, as UTF-8, with a label and a line break a mail program put in.
  const std::string pasted = dir_ + "/pasted.txt";
  ASSERT_EQ(std::system(("printf '%s' '" + std::string(kSampleLine) + "' | " + PASTELINE_PATH +
                         " encode | iconv -f CP1252 -t UTF-8 | sed '1s/^/Machine data: /' >'" +
                         pasted + "'")
                            .c_str()),
            0);
  const CommandRun issued =
      Pasteline("licence issue --key '" + key + ".pem' --product Sample - <'" + pasted + "'");
  ASSERT_EQ(issued.status, 0) << issued.err;
  EXPECT_NE(issued.err.find(kSampleLine), std::string::npos) << "the line it is bound to";
  const std::string licence = issued.out.substr(0, issued.out.find('\n'));

  const CommandRun on_line = Pasteline("licence check --public-key '" + key + ".pub' --line '" +
                                       kSampleLine + "' " + licence);
  EXPECT_EQ(on_line.status, 0) << on_line.out;
  const CommandRun on_text = Pasteline("licence check --public-key '" + key +
                                       ".pub' --text \"$(cat '" + pasted + "')\" " + licence);
  EXPECT_EQ(on_text.status, 0) << on_text.out << on_text.err;

  const CommandRun unreadable =
      Pasteline("licence issue --key '" + key + ".pem' --product Sample 'no machine data here'");
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find("cannot be read"), std::string::npos) << unreadable.err;
  EXPECT_TRUE(unreadable.out.empty());
}

}  // namespace
}  // namespace machinedata
