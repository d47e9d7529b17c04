// The records' few functions, and the store's clock.
#include "store/records.h"

#include <chrono>
#include <ctime>

namespace machinedata::store {

std::vector<std::string> Receipt::Lines() const {
  std::vector<std::string> lines;
  for (const Reading& reading : readings) lines.push_back(reading.line);
  return lines;
}

// Without decoded facts, "A1|B2|C3" gives "A1"; a line with no "|" is returned whole, because find
// then gives npos.
std::string HardwareAddressOf(const Reading& reading) {
  if (reading.facts) return reading.facts->hardware_address;
  return reading.line.substr(0, reading.line.find('|'));
}

std::string UtcNow() { return UtcDaysAgo(0); }

std::string UtcDaysAgo(int days) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                               std::chrono::hours(24) * days);
  std::tm parts{};
  // Fills the caller's own struct, where gmtime would share one between threads.
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Dates compare as text because YYYY-MM-DD sorts by time. One that expires 2026-03-31 still holds
// on that day and is expired on 2026-04-01. The order of the tests decides which state wins when
// several apply.
EntitlementState StateOf(const Entitlement& entitlement, const std::string& today) {
  if (entitlement.suspended) return EntitlementState::kSuspended;
  if (!entitlement.expires.empty() && entitlement.expires < today)
    return EntitlementState::kExpired;
  return entitlement.seats_used >= entitlement.seats ? EntitlementState::kFull
                                                     : EntitlementState::kActive;
}

namespace {
// ParseState knows only the states listed here, so a new state must be added both here and in
// StateName.
constexpr EntitlementState kStates[] = {EntitlementState::kAny, EntitlementState::kActive,
                                        EntitlementState::kSuspended, EntitlementState::kExpired,
                                        EntitlementState::kFull};
}  // namespace

const char* StateName(EntitlementState state) {
  switch (state) {
    case EntitlementState::kAny:
      break;
    case EntitlementState::kActive:
      return "active";
    case EntitlementState::kSuspended:
      return "suspended";
    case EntitlementState::kExpired:
      return "expired";
    case EntitlementState::kFull:
      return "full";
  }
  return "";
}

// An empty name matches kAny, whose name is "". An unknown name returns false and leaves state as
// it was.
bool ParseState(const std::string& name, EntitlementState& state) {
  for (const EntitlementState known : kStates) {
    if (name == StateName(known)) {
      state = known;
      return true;
    }
  }
  return false;
}

}  // namespace machinedata::store
