// The licence checks of machinedata_licence.h: on this machine today, or on a machine line and day
// given; their answer in C types. The C values are the C++ ones, which the assertions below hold
// together, and the answer's layout is the one the header promises every compiler.
#include "licence/machinedata_licence.h"

#include <cstddef>

#include "licence/licence_on_this_machine.h"
#include "licence/signature_cng.h"
#include "licence/today.h"

namespace {

using machinedata::LicenceVerdict;

// FillAnswer casts the verdict straight to the C reason, so these pairs must stay equal: a verdict
// renumbered on one side alone stops the build instead of reaching callers as a different reason.
static_assert(MACHINEDATA_LICENCE_HOLDS == static_cast<int>(LicenceVerdict::kHolds));
static_assert(MACHINEDATA_LICENCE_BAD_TEXT == static_cast<int>(LicenceVerdict::kBadText));
static_assert(MACHINEDATA_LICENCE_OTHER_KEY == static_cast<int>(LicenceVerdict::kOtherKey));
static_assert(MACHINEDATA_LICENCE_BAD_SIGNATURE == static_cast<int>(LicenceVerdict::kBadSignature));
static_assert(MACHINEDATA_LICENCE_OTHER_PRODUCT == static_cast<int>(LicenceVerdict::kOtherProduct));
static_assert(MACHINEDATA_LICENCE_EXPIRED == static_cast<int>(LicenceVerdict::kExpired));
static_assert(MACHINEDATA_LICENCE_MACHINE_DIFFERS ==
              static_cast<int>(LicenceVerdict::kMachineDiffers));
static_assert(MACHINEDATA_LICENCE_CLOCK_SET_BACK ==
              static_cast<int>(LicenceVerdict::kClockSetBack));

// FillAnswer copies the mask of differing groups unchanged, which works because bit n stands for
// group n on both sides: kGroupDriveC is 3, and 1u << 3 is 8, the C constant.
static_assert(MACHINEDATA_LICENCE_GROUP_NETWORK_ADAPTER == 1u << machinedata::kGroupNetworkAdapter);
static_assert(MACHINEDATA_LICENCE_GROUP_PROCESSOR == 1u << machinedata::kGroupProcessor);
static_assert(MACHINEDATA_LICENCE_GROUP_WINDOWS == 1u << machinedata::kGroupWindows);
static_assert(MACHINEDATA_LICENCE_GROUP_DRIVE_C == 1u << machinedata::kGroupDriveC);
static_assert(machinedata::kGroupCount == 4, "four group bits");

// Seven four-byte fields end at 28, the product's 33 characters at 61 and the three reserved bytes
// at 64, so no padding is needed. Callers in other languages declare these offsets by hand, and a
// moved field would break them without an error.
static_assert(sizeof(machinedata_licence_answer) == 64);
static_assert(offsetof(machinedata_licence_answer, holds) == 0);
static_assert(offsetof(machinedata_licence_answer, reason) == 4);
static_assert(offsetof(machinedata_licence_answer, differing_groups) == 8);
static_assert(offsetof(machinedata_licence_answer, features) == 12);
static_assert(offsetof(machinedata_licence_answer, expires) == 16);
static_assert(offsetof(machinedata_licence_answer, days_left) == 20);
static_assert(offsetof(machinedata_licence_answer, serial) == 24);
static_assert(offsetof(machinedata_licence_answer, product) == 28);
static_assert(offsetof(machinedata_licence_answer, reserved) == 61);
// FillAnswer's copy loop runs over the answer's array and indexes the record's with the same
// counter, so equal sizes keep it inside both.
static_assert(sizeof machinedata_licence_answer{}.product == machinedata::kMaxProductLength + 1);
static_assert(sizeof machinedata_licence_answer{}.features ==
              sizeof machinedata::LicenceRecord{}.features);
static_assert(sizeof machinedata_licence_answer{}.serial ==
              sizeof machinedata::LicenceRecord{}.serial);

// For example, 1, 0 and 0 give 1 << 16 = 0x010000.
static_assert(MACHINEDATA_LICENCE_VERSION ==
                  (MACHINEDATA_VERSION_MAJOR << 16 | MACHINEDATA_VERSION_MINOR << 8 |
                   MACHINEDATA_VERSION_PATCH),
              "the header's version is the project's");

// The length of a C string, looking no further than `limit` characters; 0 for NULL.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  // The limit is tested before the character is read, so text[limit] is never touched, even when
  // no NUL comes before it.
  std::size_t length = 0;
  while (text != nullptr && length < limit && text[length] != '\0') ++length;
  return length;
}

// The view borrows the caller's memory and is good only while that memory lasts.
std::string_view BoundedText(const char* text, std::size_t limit) {
  return text == nullptr ? std::string_view() : std::string_view(text, BoundedLength(text, limit));
}

// The check's arguments as the C++ check takes them; false when the text or the key is missing.
// An empty product (not NULL) matches no licence: a vendor's setting left blank accepts nothing.
struct CheckArguments {
  std::string_view text;
  machinedata::PublicKey key;
  std::string_view expected_product;
  bool no_product_matches = false;
};

bool ReadArguments(const char* licence_text, const uint8_t public_key[64], const char* product,
                   CheckArguments& arguments) {
  if (licence_text == nullptr || public_key == nullptr) return false;
  for (int i = 0; i < 64; ++i) arguments.key.xy[i] = public_key[i];
  arguments.text = BoundedText(licence_text, machinedata::kMaxLicenceTextBytes + 1);
  arguments.expected_product = BoundedText(product, 256);
  arguments.no_product_matches = product != nullptr && product[0] == '\0';
  return true;
}

// The check's verdict when the product asked for is "": every licence that reaches the product
// step is another product's.
machinedata::LicenceCheck RefuseEveryProduct(machinedata::LicenceCheck check) {
  const bool before_product = check.verdict == LicenceVerdict::kBadText ||
                              check.verdict == LicenceVerdict::kOtherKey ||
                              check.verdict == LicenceVerdict::kBadSignature;
  if (!before_product) check.verdict = LicenceVerdict::kOtherProduct;
  return check;
}

int32_t FillAnswer(const machinedata::LicenceCheck& given, const CheckArguments& arguments,
                   machinedata_licence_answer& answer) {
  const machinedata::LicenceCheck check =
      arguments.no_product_matches ? RefuseEveryProduct(given) : given;
  answer.reason = static_cast<int32_t>(check.verdict);
  answer.holds = check.verdict == LicenceVerdict::kHolds;
  if (check.read) {
    const machinedata::LicenceRecord& record = check.record;
    answer.differing_groups = check.differing_groups;
    answer.features = record.features;
    answer.expires = record.expires != 0;
    answer.days_left = record.expires != 0 ? check.days_left : 0;
    answer.serial = record.serial;
    for (std::size_t i = 0; i < sizeof answer.product; ++i) answer.product[i] = record.product[i];
  }
  return answer.holds;
}

// The answer of a check that could not start: nothing read, a text that is no licence.
void ClearAnswer(machinedata_licence_answer& answer) {
  // Zeroes the reserved bytes too, which nothing later writes.
  answer = machinedata_licence_answer{};
  answer.reason = MACHINEDATA_LICENCE_BAD_TEXT;
}

}  // namespace

extern "C" int32_t MACHINEDATA_LICENCE_CALL
machinedata_check_licence(const char* licence_text, const uint8_t public_key[64],
                          const char* product, machinedata_licence_answer* answer) {
  if (answer == nullptr) return 0;
  ClearAnswer(*answer);
  CheckArguments arguments;
  if (!ReadArguments(licence_text, public_key, product, arguments)) return 0;
  return FillAnswer(
      machinedata::CheckLicenceOnThisMachine(
          arguments.text, arguments.key, arguments.expected_product, machinedata::TodayInDays()),
      arguments, *answer);
}

extern "C" int32_t MACHINEDATA_LICENCE_CALL machinedata_check_licence_for_machine(
    const char* licence_text, const uint8_t public_key[64], const char* product,
    const char* machine_line, int32_t today, machinedata_licence_answer* answer) {
  if (answer == nullptr) return 0;
  ClearAnswer(*answer);
  CheckArguments arguments;
  if (machine_line == nullptr || !ReadArguments(licence_text, public_key, product, arguments)) {
    return 0;
  }
  const std::string_view line = BoundedText(machine_line, machinedata::kMachineLineWidth);
  return FillAnswer(machinedata::CheckLicence(arguments.text, arguments.key,
                                              machinedata::VerifyP256SignatureWithCng,
                                              arguments.expected_product, today, line),
                    arguments, *answer);
}

// The value is fixed when the library is built, so a caller can compare it with the macro from its
// own header to notice a mismatched DLL.
extern "C" uint32_t MACHINEDATA_LICENCE_CALL machinedata_licence_version(void) {
  return MACHINEDATA_LICENCE_VERSION;
}
