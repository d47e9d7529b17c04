// machinedata_licence.h's activation and giving back: the arguments read, this machine's text
// gathered once (the text sent and the line the licence is checked against), one exchange with the
// site, and its outcome in the C answer; an activated licence is checked by
// machinedata_check_licence's own check before it is written.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "licence/licence_on_this_machine.h"
#include "licence/licence_text.h"
#include "licence/machinedata_licence.h"
#include "licence/site_exchange.h"
#include "licence/site_http.h"
#include "line/paste_line.h"

namespace {

using machinedata::SiteOutcome;
using machinedata::SiteReason;

// FillAnswer casts SiteOutcome and SiteReason straight to the C answer's integers, so both lists
// must agree number for number. An enumerator inserted in one list alone stops the build here
// instead of telling callers the wrong outcome.
static_assert(MACHINEDATA_ACTIVATION_ACTIVATED == static_cast<int>(SiteOutcome::kActivated));
static_assert(MACHINEDATA_ACTIVATION_SAME_SEAT == static_cast<int>(SiteOutcome::kSameSeat));
static_assert(MACHINEDATA_ACTIVATION_SEATS_FULL == static_cast<int>(SiteOutcome::kSeatsFull));
static_assert(MACHINEDATA_ACTIVATION_KEY_REFUSED == static_cast<int>(SiteOutcome::kKeyRefused));
static_assert(MACHINEDATA_ACTIVATION_NO_MOVES_LEFT == static_cast<int>(SiteOutcome::kNoMovesLeft));
static_assert(MACHINEDATA_ACTIVATION_THROTTLED == static_cast<int>(SiteOutcome::kThrottled));
static_assert(MACHINEDATA_ACTIVATION_ACTIVATION_OFF ==
              static_cast<int>(SiteOutcome::kActivationOff));
static_assert(MACHINEDATA_ACTIVATION_SITE_UNREACHABLE ==
              static_cast<int>(SiteOutcome::kSiteUnreachable));
static_assert(MACHINEDATA_ACTIVATION_SITE_ERROR == static_cast<int>(SiteOutcome::kSiteError));
static_assert(MACHINEDATA_ACTIVATION_LICENCE_REFUSED ==
              static_cast<int>(SiteOutcome::kLicenceRefused));
static_assert(MACHINEDATA_ACTIVATION_GIVEN_BACK == static_cast<int>(SiteOutcome::kGivenBack));
static_assert(MACHINEDATA_ACTIVATION_BAD_ARGUMENTS == static_cast<int>(SiteOutcome::kBadArguments));

// The same pairing for the reasons. A new one needs its C constant, its SiteReason value and a
// line here.
static_assert(MACHINEDATA_ACTIVATION_REASON_KEY_MISTYPED ==
              static_cast<int>(SiteReason::kKeyMistyped));
static_assert(MACHINEDATA_ACTIVATION_REASON_KEY_UNKNOWN ==
              static_cast<int>(SiteReason::kKeyUnknown));
static_assert(MACHINEDATA_ACTIVATION_REASON_KEY_REPLACED ==
              static_cast<int>(SiteReason::kKeyReplaced));
static_assert(MACHINEDATA_ACTIVATION_REASON_ENTITLEMENT_SUSPENDED ==
              static_cast<int>(SiteReason::kEntitlementSuspended));
static_assert(MACHINEDATA_ACTIVATION_REASON_ENTITLEMENT_EXPIRED ==
              static_cast<int>(SiteReason::kEntitlementExpired));
static_assert(MACHINEDATA_ACTIVATION_REASON_KEY_THROTTLED ==
              static_cast<int>(SiteReason::kKeyThrottled));
static_assert(MACHINEDATA_ACTIVATION_REASON_ACTIVATION_OFF ==
              static_cast<int>(SiteReason::kActivationOff));
static_assert(MACHINEDATA_ACTIVATION_REASON_SEATS_USED == static_cast<int>(SiteReason::kSeatsUsed));
static_assert(MACHINEDATA_ACTIVATION_REASON_NO_MOVES_LEFT ==
              static_cast<int>(SiteReason::kNoMovesLeft));
static_assert(MACHINEDATA_ACTIVATION_REASON_NO_SEAT_HERE ==
              static_cast<int>(SiteReason::kNoSeatHere));
static_assert(MACHINEDATA_ACTIVATION_REASON_OTHER == static_cast<int>(SiteReason::kOther));

// Callers in other languages lay this struct out by hand, so its size and offsets are part of the
// interface. The reserved bytes fill 52 to 63, which puts the 64-byte licence answer at 64 and the
// end at 128.
static_assert(sizeof(machinedata_activation_answer) == 128);
static_assert(offsetof(machinedata_activation_answer, outcome) == 0);
static_assert(offsetof(machinedata_activation_answer, reason) == 4);
static_assert(offsetof(machinedata_activation_answer, reason_code) == 8);
static_assert(offsetof(machinedata_activation_answer, http_status) == 32);
static_assert(offsetof(machinedata_activation_answer, seat) == 36);
static_assert(offsetof(machinedata_activation_answer, seats_used) == 40);
static_assert(offsetof(machinedata_activation_answer, seats_total) == 44);
static_assert(offsetof(machinedata_activation_answer, wait_seconds) == 48);
static_assert(offsetof(machinedata_activation_answer, reserved) == 52);
static_assert(offsetof(machinedata_activation_answer, licence) == 64);
// The C header spells the sizes as plain numbers; these two lines tie them to the C++ constants.
// Here 24 bytes means a reason code of at most 23 characters and its NUL.
static_assert(sizeof machinedata_activation_answer{}.reason_code ==
              machinedata::kMaxReasonCodeLength + 1);
// 4096 characters, the longest text ReadLicenceText looks at, and a NUL give 4097.
static_assert(MACHINEDATA_ACTIVATION_LICENCE_SIZE == machinedata::kMaxLicenceTextBytes + 1);

constexpr int32_t kDefaultTimeoutMs = 15000;
// The options are shared by the whole process and atomic, because one thread may set them while
// another is in a call. Each is loaded on its own where it is used, so a call already running can
// still pick up a new timeout.
std::atomic<int32_t> timeout_ms{kDefaultTimeoutMs};
std::atomic<uint32_t> option_flags{0};

// This machine, gathered once for a call: its text as the clipboard carries it, in UTF-8, for the
// site, and its machine line, against which the licence that comes back is checked.
struct ThisMachine {
  // Left empty when the paste line is blank or its conversion fails; line is filled in either
  // case.
  std::string text;
  std::string line;
};

// Both texts come from one MachineRecord, so the site binds its licence to the same facts that the
// returned licence is then checked against. Gathering twice could give two different answers if a
// fact changed in between.
ThisMachine GatherThisMachine() {
  machinedata::MachineRecord record;
  machinedata::MachineLine machine_line;
  machinedata::PasteLine paste_line;
  machinedata::GatherMachineRecord(record);
  machinedata::JoinMachineRecord(record, machine_line);
  machinedata::EncodePasteLine(machine_line, paste_line);
  ThisMachine machine;
  machine.line = machinedata::TrimTrailingBlanks(machine_line.Chars());
  const std::string_view shown = machinedata::TrimTrailingBlanks(paste_line.Text());
  // MultiByteToWideChar fails on a length of 0, so a blank line ends here with text empty.
  if (shown.empty()) return machine;
  // The bytes read in the system's ANSI code page, as the clipboard reads them.
  wchar_t wide[machinedata::kPasteLineWidth + 1];
  // The length is given explicitly, so no NUL is converted and count is the number of UTF-16 units
  // of the text alone.
  const int count = MultiByteToWideChar(CP_ACP, 0, shown.data(), static_cast<int>(shown.size()),
                                        wide, static_cast<int>(machinedata::kPasteLineWidth));
  // With no output buffer this call only measures. The size can exceed count: an "é" is one UTF-16
  // unit but two bytes in UTF-8.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (count <= 0 || bytes <= 0) return machine;
  // The string gets its full size first, since the second call writes into its characters
  // directly; it adds no NUL, because count covers none.
  machine.text.assign(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, count, machine.text.data(), bytes, nullptr, nullptr);
  return machine;
}

// Taking the array by reference keeps its size, so sizeof out is 24 here. A longer code is cut: of
// 30 characters the first 23 are kept and the NUL goes in out[23].
void CopyReasonCode(const std::string& code, char (&out)[24]) {
  std::size_t i = 0;
  for (; i < code.size() && i + 1 < sizeof out; ++i) out[i] = code[i];
  out[i] = '\0';
}

// The exchange's outcome in the C answer, the licence check's part left as it is.
int32_t FillAnswer(const machinedata::SiteAnswer& site, machinedata_activation_answer& answer) {
  answer.outcome = static_cast<int32_t>(site.outcome);
  answer.reason = static_cast<int32_t>(site.reason);
  CopyReasonCode(site.reason_code, answer.reason_code);
  answer.http_status = site.status;
  answer.seat = static_cast<int32_t>(site.seat);
  answer.seats_used = site.seats_used;
  answer.seats_total = site.seats_total;
  answer.wait_seconds = site.wait_seconds;
  return answer.outcome;
}

// Expects an answer ClearAnswer has been over, as it sets only the outcome, seat and reason code.
// The code is this library's own word, such as "bad_url", so the reason number is left alone.
int32_t Refuse(machinedata_activation_answer& answer, const char* reason_code) {
  answer.outcome = MACHINEDATA_ACTIVATION_BAD_ARGUMENTS;
  answer.seat = 0;
  CopyReasonCode(reason_code, answer.reason_code);
  return answer.outcome;
}

// Zero means ACTIVATED as an outcome and HOLDS as a licence reason. The licence reason is
// therefore set to BAD_TEXT for calls that end before a licence is checked, and every path after
// this must set the outcome through Refuse or FillAnswer.
void ClearAnswer(machinedata_activation_answer& answer) {
  answer = machinedata_activation_answer{};
  answer.licence.reason = MACHINEDATA_LICENCE_BAD_TEXT;
}

// The site's address; an empty reason code when it may be asked.
const char* ReadSite(const char* site_url, machinedata::SiteAddress& address) {
  const bool plain_allowed = (option_flags.load() & MACHINEDATA_ACTIVATION_ALLOW_PLAIN_HTTP) != 0;
  switch (machinedata::ReadSiteAddress(site_url, plain_allowed, address)) {
    case machinedata::SiteAddressError::kNone:
      return "";
    case machinedata::SiteAddressError::kPlainHttp:
      return "plain_http";
    default:
      return "bad_url";
  }
}

// Blocks until the site has answered or a step has timed out. Both calls send the same body, the
// key and the machine's text; only the route and the reading of the answer depend on call.
machinedata::SiteAnswer Exchange(machinedata::SiteCall call, const machinedata::SiteAddress& site,
                                 const char* activation_key, const ThisMachine& machine) {
  const std::string body = machinedata::SiteRequestJson(activation_key, machine.text);
  const char* route =
      call == machinedata::SiteCall::kActivate ? "/api/activate" : "/api/deactivate";
  return machinedata::ReadSiteAnswer(
      call,
      machinedata::PostToSite(site, machinedata::SitePath(site, route), body, timeout_ms.load()));
}

}  // namespace

extern "C" int32_t MACHINEDATA_LICENCE_CALL
machinedata_activate(const char* site_url, const char* activation_key, const uint8_t public_key[64],
                     const char* product, char* licence_text, int32_t licence_size,
                     machinedata_activation_answer* answer) {
  if (answer == nullptr) return MACHINEDATA_ACTIVATION_BAD_ARGUMENTS;
  ClearAnswer(*answer);
  if (site_url == nullptr || activation_key == nullptr || public_key == nullptr ||
      licence_text == nullptr || licence_size <= 0) {
    return Refuse(*answer, "bad_arguments");
  }
  machinedata::SiteAddress site;
  // The address is settled before the machine is gathered, so a refused URL costs no adapter probe
  // and sends nothing.
  if (const char* refused = ReadSite(site_url, site); *refused != '\0')
    return Refuse(*answer, refused);
  const ThisMachine machine = GatherThisMachine();
  const machinedata::SiteAnswer reply =
      Exchange(machinedata::SiteCall::kActivate, site, activation_key, machine);
  FillAnswer(reply, *answer);
  // Only these two outcomes go on to the licence check; for the others the site's outcome is final
  // and licence_text stays untouched.
  if (reply.outcome != SiteOutcome::kActivated && reply.outcome != SiteOutcome::kSameSeat) {
    return answer->outcome;
  }
  // Fills answer->licence whether or not the licence holds, so after a refusal the caller can read
  // there why. A null product accepts any.
  if (!machinedata::AnswerLicenceOnThisMachine(reply.licence.c_str(), public_key, product,
                                               machine.line, answer->licence)) {
    answer->outcome = MACHINEDATA_ACTIVATION_LICENCE_REFUSED;
    answer->seat = 0;  // the program holds no seat by a licence it cannot use
    return answer->outcome;
  }
  // The NUL counts too: a licence of 150 characters needs a licence_size of 151. The cast relies
  // on licence_size having been found positive above, as a negative number would become a huge
  // size and pass.
  if (reply.licence.size() + 1 > static_cast<std::size_t>(licence_size)) {
    return Refuse(*answer, "licence_size");
  }
  for (std::size_t i = 0; i < reply.licence.size(); ++i) licence_text[i] = reply.licence[i];
  licence_text[reply.licence.size()] = '\0';
  return answer->outcome;
}

extern "C" int32_t MACHINEDATA_LICENCE_CALL
machinedata_deactivate(const char* site_url, const char* activation_key, const char* licence_text,
                       machinedata_activation_answer* answer) {
  if (answer == nullptr) return MACHINEDATA_ACTIVATION_BAD_ARGUMENTS;
  ClearAnswer(*answer);
  if (site_url == nullptr || activation_key == nullptr || licence_text == nullptr) {
    return Refuse(*answer, "bad_arguments");
  }
  // Read only to refuse a text that is no licence before anything is sent; the request itself
  // carries the key and the machine's text, not this licence.
  machinedata::LicenceBytes licence;
  // Looking one byte past the limit keeps an overlong text recognisable: it gives a length of
  // 4097, which ReadLicenceText refuses. Stopping at 4096 would pass off its beginning as the
  // whole text.
  const std::string_view text(licence_text,
                              strnlen(licence_text, machinedata::kMaxLicenceTextBytes + 1));
  if (machinedata::ReadLicenceText(text, licence) != machinedata::LicenceTextError::kNone) {
    return Refuse(*answer, "not_a_licence");
  }
  machinedata::SiteAddress site;
  if (const char* refused = ReadSite(site_url, site); *refused != '\0')
    return Refuse(*answer, refused);
  return FillAnswer(
      Exchange(machinedata::SiteCall::kDeactivate, site, activation_key, GatherThisMachine()),
      *answer);
}

extern "C" void MACHINEDATA_LICENCE_CALL machinedata_set_activation_options(int32_t timeout,
                                                                            uint32_t flags) {
  timeout_ms.store(timeout > 0 ? timeout : kDefaultTimeoutMs);
  // The flags are replaced, not added to: a later call with 0 takes back
  // MACHINEDATA_ACTIVATION_ALLOW_PLAIN_HTTP.
  option_flags.store(flags);
}
