// The C interface of machinedata_licence.h: the check on this machine today, its answer in C
// types. The C values are the C++ ones, which the assertions below hold together.
#include "licence/machinedata_licence.h"

#include "licence/licence_on_this_machine.h"
#include "licence/today.h"

namespace {

using machinedata::LicenceVerdict;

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

static_assert(MACHINEDATA_LICENCE_GROUP_NETWORK_ADAPTER == 1u << machinedata::kGroupNetworkAdapter);
static_assert(MACHINEDATA_LICENCE_GROUP_PROCESSOR == 1u << machinedata::kGroupProcessor);
static_assert(MACHINEDATA_LICENCE_GROUP_WINDOWS == 1u << machinedata::kGroupWindows);
static_assert(MACHINEDATA_LICENCE_GROUP_DRIVE_C == 1u << machinedata::kGroupDriveC);
static_assert(machinedata::kGroupCount == 4, "four group bits");

static_assert(sizeof machinedata_licence_answer{}.product == machinedata::kMaxProductLength + 1);

// The length of a C string, looking no further than `limit` characters.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

}  // namespace

extern "C" int machinedata_check_licence(const char* licence_text,
                                         const unsigned char public_key[64], const char* product,
                                         struct machinedata_licence_answer* answer) {
  using namespace machinedata;
  if (answer == nullptr) return 0;
  *answer = machinedata_licence_answer{};
  answer->reason = MACHINEDATA_LICENCE_BAD_TEXT;
  if (licence_text == nullptr || public_key == nullptr) return 0;

  PublicKey key;
  for (int i = 0; i < 64; ++i) key.xy[i] = public_key[i];
  const std::string_view text(licence_text, BoundedLength(licence_text, kMaxLicenceTextBytes + 1));
  const std::string_view expected = product == nullptr
                                        ? std::string_view()
                                        : std::string_view(product, BoundedLength(product, 256));
  const LicenceCheck check = CheckLicenceOnThisMachine(text, key, expected, TodayInDays());

  answer->reason = static_cast<int>(check.verdict);
  answer->holds = check.verdict == LicenceVerdict::kHolds;
  if (check.read) {
    const LicenceRecord& record = check.record;
    answer->differing_groups = check.differing_groups;
    answer->features = record.features;
    answer->expires = record.expires != 0;
    answer->days_left = record.expires != 0 ? check.days_left : 0;
    answer->serial = record.serial;
    for (std::size_t i = 0; i < sizeof answer->product; ++i) answer->product[i] = record.product[i];
  }
  return answer->holds;
}
