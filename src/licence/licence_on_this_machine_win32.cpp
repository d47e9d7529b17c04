// The licence check on this machine: the adapter probe and the dialog's own stages up to the
// machine line (not its encoding, which would bring the compressor along) give the facts, the
// system clock the date.
#include <windows.h>

#include "driver/compose_paste_line.h"
#include "facts/network_adapter.h"
#include "licence/licence_on_this_machine.h"
#include "licence/machinedata_licence.h"

namespace machinedata {

void GatherMachineLine(MachineLine& machine_line) {
  MachineRecord record;
  ProbeNetworkAdapter(record.Slot(kSlotHardwareAddress), record.Slot(kSlotIpAddress),
                      record.Slot(kSlotGateway));
  ComposeMachineLine(record, machine_line);
}

int32_t TodayFromSystemClock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  constexpr uint64_t kTicksPerDay = 864000000000ull;  // 100 ns ticks
  constexpr int32_t kDays1601To2000 = 145731;
  return static_cast<int32_t>(ticks / kTicksPerDay) - kDays1601To2000;
}

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today) {
  MachineLine machine_line;
  GatherMachineLine(machine_line);
  return CheckLicence(text, key, expected_product, today, TrimTrailingBlanks(machine_line.Chars()));
}

}  // namespace machinedata

namespace {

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
  const LicenceCheck check = CheckLicenceOnThisMachine(text, key, expected, TodayFromSystemClock());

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
