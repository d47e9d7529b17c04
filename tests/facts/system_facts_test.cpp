// Slots 2 to 10 from the processor facts and the kit's numbered system queries.
#include "facts/system_facts.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "kit/kit_errors.h"
#include "kit/system_query.h"
#include "kit/system_query_answers.h"

namespace machinedata {
namespace {

using namespace std::string_literals;

// Windows' answers, and the calls the queries made.
class FakeSystem : public SystemQuerySource {
 public:
  // With 6.1 as the first answer the second version is not needed, so a test that wants RtlVersion
  // called has to set 6.2 here. An empty optional stands for a call that failed.
  std::optional<OsVersion> version_ex = OsVersion{6, 1};
  std::optional<OsVersion> rtl_version = OsVersion{10, 0};
  uint32_t drive_type = 3;
  std::optional<uint32_t> volume_serial = 0x43000000;

  // Calls are logged in order, and the drive calls with their root path, so one comparison checks
  // which calls were made, their order, the drive letter and that nothing else was asked.
  std::vector<std::string> calls;

  std::optional<OsVersion> VersionEx() override {
    calls.push_back("VersionEx");
    return version_ex;
  }
  std::optional<OsVersion> RtlVersion() override {
    calls.push_back("RtlVersion");
    return rtl_version;
  }
  uint32_t DriveType(const char* root_path) override {
    calls.push_back("DriveType "s + root_path);
    return drive_type;
  }
  std::optional<uint32_t> VolumeSerial(const char* root_path) override {
    calls.push_back("VolumeSerial "s + root_path);
    return volume_serial;
  }
};

// Slots hold 200 characters filled up with blanks. The text must not be longer than that, or the
// unsigned subtraction wraps to a huge count.
std::string Padded(const std::string& text) { return text + std::string(200 - text.size(), ' '); }

// The number is major times 100 plus minor, so 10.0 gives 1000 and 6.3 gives 603. GetVersionEx
// answers 6.2 on later Windows to programs whose manifest does not name them, hence the second
// question. The rows 6.3 and 7.2 show that both parts must match, and the failed rows that a
// failed first answer gives 0 at once while a failed second one keeps 602.
TEST(OsVersionNumber, AsksRtlGetVersionOnlyWhenTheFirstAnswerIs62) {
  const std::optional<OsVersion> failed;
  struct Case {
    std::optional<OsVersion> version_ex;
    std::optional<OsVersion> rtl_version;
    int32_t number;
    bool asks_again;
  };
  const Case cases[] = {
      {OsVersion{6, 2}, OsVersion{10, 0}, 1000, true},
      {OsVersion{6, 2}, OsVersion{6, 3}, 603, true},
      {OsVersion{6, 2}, failed, 602, true},
      {OsVersion{6, 1}, OsVersion{10, 0}, 601, false},
      {OsVersion{6, 3}, OsVersion{10, 0}, 603, false},
      {OsVersion{5, 1}, OsVersion{10, 0}, 501, false},
      {OsVersion{10, 0}, OsVersion{6, 2}, 1000, false},
      {OsVersion{7, 2}, OsVersion{10, 0}, 702, false},
      {failed, OsVersion{10, 0}, 0, false},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.version_ex = c.version_ex;
    system.rtl_version = c.rtl_version;
    EXPECT_EQ(AnswerSystemQuery(kQueryOsVersion, system), c.number) << c.number;
    std::vector<std::string> expected_calls = {"VersionEx"};
    if (c.asks_again) expected_calls.push_back("RtlVersion");
    EXPECT_EQ(system.calls, expected_calls) << c.number;
  }
}

TEST(AnswerSystemQuery, Item18IsOneWithoutAskingWindows) {
  FakeSystem system;
  EXPECT_EQ(AnswerSystemQuery(kQueryConstant, system), 1);
  EXPECT_TRUE(system.calls.empty());
}

TEST(AnswerSystemQuery, DriveTypeIsGetDriveTypeLessOneAndZeroBelowTwo) {
  // Indexed by the drive type, so it needs one entry for each value the loop reaches, 0 to 6. A
  // fixed disk, 3, gives 2; both 0 and 1 give 0, so the result is never negative.
  const int32_t expected[] = {0, 0, 1, 2, 3, 4, 5};
  for (uint32_t drive_type = 0; drive_type <= 6; ++drive_type) {
    FakeSystem system;
    system.drive_type = drive_type;
    EXPECT_EQ(AnswerSystemQuery(kQueryDriveCType, system), expected[drive_type]) << drive_type;
    EXPECT_EQ(system.calls, std::vector<std::string>{"DriveType C:\\"});
  }
}

TEST(AnswerSystemQuery, VolumeSerialIsReadAsSignedAndZeroOnFailure) {
  struct Case {
    std::optional<uint32_t> serial;
    int32_t answer;
  };
  // The 32 bits are kept and only read as signed: 0x80000000 is the smallest int32_t and
  // 0xFFFFFFFF is -1. A failed query gives 0, the same answer a serial of 0 would give.
  const Case cases[] = {
      {0x80000000u, INT32_MIN}, {0xFFFFFFFFu, -1}, {0x43000000u, 1124073472},
      {0x7FFFFFFFu, INT32_MAX}, {std::nullopt, 0},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.volume_serial = c.serial;
    EXPECT_EQ(AnswerSystemQuery(kQueryDriveCSerial, system), c.answer);
    EXPECT_EQ(system.calls, std::vector<std::string>{"VolumeSerial C:\\"});
  }
}

TEST(AnswerSystemQuery, DriveItemsNameTheirLetter) {
  struct Case {
    int32_t item;
    std::string call;
  };
  // The item carries the letter's ASCII code: 65 to 90 ask for the type of drives A to Z, and 165
  // to 190, the code plus 100, for their serials. The rows are the ends of both ranges.
  const Case cases[] = {
      {65, "DriveType A:\\"},
      {90, "DriveType Z:\\"},
      {165, "VolumeSerial A:\\"},
      {190, "VolumeSerial Z:\\"},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    AnswerSystemQuery(c.item, system);
    EXPECT_EQ(system.calls, std::vector<std::string>{c.call}) << c.item;
  }
}

TEST(AnswerSystemQuery, UnknownItemsGiveZeroAndAnError) {
  // 64, 91, 164 and 191 lie just outside the two drive ranges, and 100 between them.
  for (int32_t item : {0, 1, 64, 91, 100, 164, 191, -3}) {
    // The last error outlives the call, so without this reset an item that set no error would pass
    // on the one before it.
    ResetKitErrors();
    FakeSystem system;
    EXPECT_EQ(AnswerSystemQuery(item, system), 0) << item;
    EXPECT_TRUE(system.calls.empty()) << item;
    EXPECT_EQ(LastKitError().code, kKitErrorUnknownQueryItem) << item;
  }
  // Leaves no error behind for tests that run later in the same process.
  ResetKitErrors();
}

class WriteSystemFactsTest : public testing::Test {
 protected:
  // Slots 2 to 10 start with a word no number can read as, which is how Write tells a written slot
  // from an untouched one. The other three hold NULs, so a change to bytes behind a NUL shows too;
  // the s suffix keeps those bytes in the literals.
  WriteSystemFactsTest() {
    record.Slot(kSlotHardwareAddress).Store("02-00-00-00-00-01");
    record.Slot(kSlotIpAddress).Store("10.0.0.1\0\x01"s);
    record.Slot(kSlotGateway).Store("\0\0\0"s);
    for (int number = 2; number <= 10; ++number) record.Slot(number).Store("earlier");
  }

  // Each query answered by the fake system; the record is checked at each of them.
  void Write(const ProcessorFacts& processor) {
    WriteSystemFacts(
        processor,
        [this](int32_t item) {
          // The snapshot is taken before the answer is returned, so it shows the slots as they
          // were when the query was made. The loop goes from slot 2 to 10, so the first character
          // is slot 2.
          queries.push_back(item);
          std::string written;
          for (int number = 2; number <= 10; ++number) {
            written.push_back(record.Slot(number).Trimmed() == "earlier" ? '-' : 'w');
          }
          written_at_query.push_back(written);
          return AnswerSystemQuery(item, system);
        },
        record);
  }

  // Slots 2 to 6, the processor's, each as it must read.
  void ExpectProcessorSlots(const std::vector<std::string>& slots) {
    const int numbers[] = {kSlotProcessorArchitecture, kSlotProcessorCount, kSlotProcessorType,
                           kSlotProcessorLevel, kSlotProcessorRevision};
    // A failed ASSERT leaves only this helper, not the test that called it. It keeps the loop from
    // reading past the end of numbers.
    ASSERT_EQ(slots.size(), std::size(numbers));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(record.Slot(numbers[i]).Chars(), Padded(slots[i])) << numbers[i];
    }
  }

  MachineRecord record;
  FakeSystem system;
  // Both lists grow with every Write and are not cleared, so a test that compares them may call
  // Write only once.
  std::vector<int32_t> queries;
  std::vector<std::string> written_at_query;  // slots 2 to 10, 'w' when written
};

TEST_F(WriteSystemFactsTest, WritesSlots2To10RightAligned) {
  // Architecture, count, type, level, revision.
  const ProcessorFacts processor{0xFFFF, 8, 586, 6, 0x9E0A};
  system.version_ex = OsVersion{6, 2};
  system.rtl_version = OsVersion{10, 0};
  system.drive_type = 3;
  system.volume_serial = 0x80000000u;
  // A copy from before the write, against which the three adapter slots are compared in full.
  const MachineRecord before = record;

  Write(processor);

  ExpectProcessorSlots({"        -1", "         8", "       586", "         6", "    -25078"});
  EXPECT_EQ(record.Slot(kSlotOsVersion).Chars(), Padded("      1000"));
  EXPECT_EQ(record.Slot(kSlotConstant).Chars(), Padded("         1"));
  EXPECT_EQ(record.Slot(kSlotDriveCType).Chars(), Padded("         2"));
  EXPECT_EQ(record.Slot(kSlotDriveCSerial).Chars(), Padded("    -2147483648"));
  for (int number : {kSlotHardwareAddress, kSlotIpAddress, kSlotGateway}) {
    EXPECT_EQ(record.Slot(number).Chars(), before.Slot(number).Chars()) << number;
  }
  // 3 is the OS version and 18 the constant; 67 is the code of "C" and 167 the same plus 100, for
  // the type and the serial of drive C.
  EXPECT_EQ(queries, (std::vector<int32_t>{3, 18, 67, 167}));
  // Each query is made just before its own slot is written.
  EXPECT_EQ(written_at_query,
            (std::vector<std::string>{"wwwww----", "wwwwww---", "wwwwwww--", "wwwwwwww-"}));
}

TEST_F(WriteSystemFactsTest, SignExtendsOnlyTheSixteenBitFields) {
  // The level 0x8000 turns into -32768 while 0x7FFF stays positive. The count is a 32-bit field
  // whose bits are read as signed, so 0xFFFFFFFF shows as -1.
  const ProcessorFacts processor{9, 0xFFFFFFFF, 8664, 0x8000, 0x7FFF};
  Write(processor);
  ExpectProcessorSlots({"         9", "        -1", "      8664", "    -32768", "     32767"});
}

TEST_F(WriteSystemFactsTest, SerialSlotHoldsFifteenCharacters) {
  struct Case {
    std::optional<uint32_t> serial;
    std::string slot;
  };
  const Case cases[] = {
      {0x80000000u, "    -2147483648"},
      {0xFFFFFFFFu, "             -1"},
      {std::nullopt, "              0"},
  };
  for (const Case& c : cases) {
    system.volume_serial = c.serial;
    // The same record is written again for each case, longest number first, so the comparison of
    // the whole slot also shows that nothing of the earlier text remains.
    Write(ProcessorFacts());
    EXPECT_EQ(record.Slot(kSlotDriveCSerial).Chars(), Padded(c.slot));
  }
}

}  // namespace
}  // namespace machinedata
