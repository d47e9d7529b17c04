// Checking a decoded line against the shape of a joined machine record.
#include "decode/machine_line_shape.h"

#include <array>
#include <cstdint>

namespace machinedata {

// Cuts a line at its "|" into twelve views, checks each against the form its slot allows, and only
// then copies them into facts. SplitMachineLine and HasMachineLineShape run the same two steps, so
// they agree on every line; the second stops before the copy. ReadingsOf keeps a line that fails,
// but without facts. Slots count from 1 and arrays from 0, and these names, FactPieces and the
// table in operator[] must keep one order.
const char* const kFactNames[kSlotCount] = {
    "hardware_address", "processor_architecture", "processor_count", "processor_type",
    "processor_level",  "processor_revision",     "os_version",      "constant",
    "drive_c_type",     "drive_c_serial",         "ip_address",      "gateway",
};

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// "XX-" one to five times, or "XX-XX-XX-XX-XX-XX".
bool IsHardwareAddress(std::string_view text) {
  std::size_t groups = 0;
  while (text.size() >= 2 && IsUpperHex(text[0]) && IsUpperHex(text[1])) {
    ++groups;
    text.remove_prefix(2);
    if (text.empty()) return groups == 6;
    if (text[0] != '-' || groups == 6) return false;
    text.remove_prefix(1);
    // The text ended just after a "-": "0A-" passes with one group, while "0A" alone was refused
    // above for not having six.
    if (text.empty()) return groups <= 5;
  }
  return false;
}

// A 32-bit signed value as the decimal conversion writes it: no sign but "-", no leading zeros.
bool IsDecimal(std::string_view text, std::size_t width) {
  // The width counts the sign, so -2147483648, with 11 characters, fits a width of 15 but not one
  // of 10.
  if (text.empty() || text.size() > width) return false;
  bool negative = text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  // Refuses "-", "-0" and "007"; a single "0" passes.
  if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
  int64_t value = 0;
  for (char c : digits) {
    // Testing value before it grows keeps it within int64_t however many digits the width lets
    // through.
    if (!IsDigit(c) || value > INT64_C(2147483648)) return false;
    value = value * 10 + (c - '0');
  }
  return negative ? value <= INT64_C(2147483648) : value <= INT64_C(2147483647);
}

// Four groups of one to three digits, each at most 255, joined by ".".
bool IsDottedAddress(std::string_view text) {
  for (int group = 0; group < 4; ++group) {
    std::size_t length = 0;
    int value = 0;
    // At most three digits are taken, so a fourth one fails the test for "." or, in the last
    // group, the test for an empty rest.
    while (length < text.size() && length < 3 && IsDigit(text[length])) {
      value = value * 10 + (text[length] - '0');
      ++length;
    }
    if (length == 0 || value > 255) return false;
    text.remove_prefix(length);
    if (group < 3) {
      if (text.empty() || text[0] != '.') return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

// What the join keeps of the adapter's 16-character address field: nothing, the dotted address,
// or, when the bytes Windows left behind the address's NUL hold a ".", everything up to that "."
// and at most three characters after it.
bool IsAdapterAddress(std::string_view text) {
  constexpr std::size_t kAdapterFieldWidth = 16;
  if (text.empty()) return true;
  const std::size_t end_of_address = text.find('\0');
  if (!IsDottedAddress(text.substr(0, end_of_address))) return false;
  if (end_of_address == std::string_view::npos) return true;
  const std::size_t last_dot = text.rfind('.');
  return text.size() <= kAdapterFieldWidth && last_dot > end_of_address &&
         text.size() - last_dot - 1 <= 3;
}

// The twelve pieces between the "|" of a line, as views into it.
using FactPieces = std::array<std::string_view, kSlotCount>;

bool SplitIntoPieces(std::string_view line, FactPieces& pieces, std::string& why) {
  int slot = 1;
  std::size_t start = 0;
  // The loop runs one step past the last character, so that the end of the line closes the last
  // piece; an empty line gives one empty piece.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != '|') continue;
    // Stops at a thirteenth piece before it is written past the end of the array.
    if (slot > kSlotCount) {
      why = "it has more than eleven \"|\"";
      return false;
    }
    pieces[slot - 1] = line.substr(start, i - start);
    ++slot;
    start = i + 1;
  }
  if (slot <= kSlotCount) {
    // slot is one more than the number of pieces, which is one more than the number of "|": a line
    // without any leaves slot at 2 and reports 0.
    why = "it has " + std::to_string(slot - 2) + " \"|\" instead of eleven";
    return false;
  }
  return true;
}

bool PiecesHaveShape(const FactPieces& pieces, std::string& why) {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::string_view fact = pieces[slot - 1];
    // Only the hardware address and the two IP slots may be empty; IsDecimal refuses an empty
    // number.
    bool fits = slot == kSlotHardwareAddress ? fact.empty() || IsHardwareAddress(fact)
                : slot == kSlotIpAddress || slot == kSlotGateway
                    ? IsAdapterAddress(fact)
                    : IsDecimal(fact, slot == kSlotDriveCSerial ? 15 : 10);
    if (!fits) {
      why = std::string("its ") + kFactNames[slot - 1] + " is not in the form the program writes";
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsNumberSlot(int slot) {
  return slot >= kSlotProcessorArchitecture && slot <= kSlotDriveCSerial;
}

// index runs from 0 to kSlotCount - 1 and is not checked.
std::string& MachineFacts::operator[](int index) {
  static constexpr std::string MachineFacts::*kBySlot[kSlotCount] = {
      &MachineFacts::hardware_address, &MachineFacts::processor_architecture,
      &MachineFacts::processor_count,  &MachineFacts::processor_type,
      &MachineFacts::processor_level,  &MachineFacts::processor_revision,
      &MachineFacts::os_version,       &MachineFacts::constant,
      &MachineFacts::drive_c_type,     &MachineFacts::drive_c_serial,
      &MachineFacts::ip_address,       &MachineFacts::gateway,
  };
  return this->*kBySlot[index];
}

const std::string& MachineFacts::operator[](int index) const {
  // The other operator only picks a member and changes nothing, and its result goes back as const.
  return const_cast<MachineFacts&>(*this)[index];
}

std::vector<Reading> ReadingsOf(const std::vector<std::string>& lines) {
  std::vector<Reading> readings;
  readings.reserve(lines.size());
  for (const std::string& line : lines) {
    Reading reading{line, MachineFacts()};
    std::string why;
    // The facts start out present so that the split has somewhere to write, and are removed if it
    // fails. Readings stay in step with lines, one for each.
    if (!SplitMachineLine(line, *reading.facts, why)) reading.facts.reset();
    readings.push_back(std::move(reading));
  }
  return readings;
}

bool HasMachineLineShape(std::string_view line, std::string& why) {
  FactPieces pieces;
  return SplitIntoPieces(line, pieces, why) && PiecesHaveShape(pieces, why);
}

bool SplitMachineLine(std::string_view line, MachineFacts& facts, std::string& why) {
  FactPieces pieces;
  // Both checks come before the first copy, so a refused line leaves facts as they were.
  if (!SplitIntoPieces(line, pieces, why) || !PiecesHaveShape(pieces, why)) return false;
  for (int index = 0; index < kSlotCount; ++index) facts[index].assign(pieces[index]);
  return true;
}

}  // namespace machinedata
