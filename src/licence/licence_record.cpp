// The licence record's bytes, the machine groups' hashes and the calendar dates they carry.
#include "licence/licence_record.h"

namespace machinedata {
namespace {

// Converts a licence's fields to and from their stored forms and compares its machine hashes with
// a machine line. HashMachineGroups gives one salted hash for each group of slots, and
// DifferingGroups repeats it with the record's own serial and returns the mismatches as a bit
// mask. WritePayload lays out the bytes that the signature covers, with ToleranceByte packing a
// byte that SplitToleranceByte takes apart. Dates are day counts from 2000-01-01. The tables share
// one order, and a group's index in them is also its bit number.
constexpr const char* kGroupNames[kGroupCount] = {"network adapter", "processor", "Windows",
                                                  "drive C:"};
constexpr const char* kGroupKeys[kGroupCount] = {"network_adapter", "processor", "windows",
                                                 "drive_c"};

// The slots of each group, 1-based, 0 ending the list.
constexpr int kGroupSlots[kGroupCount][6] = {{1, 0}, {2, 3, 4, 5, 6, 0}, {7, 0}, {9, 10, 0}};

// The piece of slot `slot` in the machine line (the texts between the "|"); empty when the line
// has fewer pieces.
std::string_view Piece(std::string_view line, int slot) {
  // In "A|B|C", slot 2 skips one bar, so start is 2 and end is 3, which gives "B".
  std::size_t start = 0;
  for (int k = 1; k < slot; ++k) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return {};
    start = bar + 1;
  }
  std::size_t end = line.find('|', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

void PutBigEndian(uint8_t* out, uint32_t value, int bytes) {
  // The highest byte comes first: 0x1234 in two bytes is 0x12, 0x34. Bits beyond the given width
  // are dropped.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int32_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  year -= month <= 2;
  const int32_t era = (year >= 0 ? year : year - 399) / 400;
  const int32_t year_of_era = year - era * 400;
  // Days since 1 March: 1 March gives 2 / 5 = 0 and 1 April gives (153 + 2) / 5 = 31.
  const int32_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

constexpr int32_t kEpoch2000 = 10957;  // 2000-01-01 in days from 1970-01-01

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// The index is not checked and must lie from 0 to kGroupCount - 1.
const char* GroupName(int group) { return kGroupNames[group]; }
const char* GroupKey(int group) { return kGroupKeys[group]; }

int GroupOfKey(std::string_view key) {
  for (int group = 0; group < kGroupCount; ++group) {
    if (key == kGroupKeys[group]) return group;
  }
  return -1;
}

bool SetProduct(LicenceRecord& record, std::string_view product) {
  if (product.empty() || product.size() > kMaxProductLength) return false;
  for (char c : product) {
    // Bytes above 0x7E are refused whether char is signed or not, since as negative values they
    // are below 0x20.
    if (c < 0x20 || c > 0x7E) return false;
  }
  // Fills the whole array, so nothing of a longer earlier name remains and a zero byte ends the
  // text. All checks come first, so a refused name leaves the record unchanged.
  for (std::size_t i = 0; i <= kMaxProductLength; ++i) {
    record.product[i] = i < product.size() ? product[i] : '\0';
  }
  record.product_length = static_cast<uint8_t>(product.size());
  return true;
}

void HashMachineGroups(uint32_t serial, std::string_view machine_line, GroupHashes& hashes) {
  uint8_t salt[4];
  // The serial as salt makes one machine hash differently under different licences; the group
  // number added below separates groups with equal text.
  PutBigEndian(salt, serial, 4);
  for (int group = 0; group < kGroupCount; ++group) {
    Sha256 hash;
    hash.Add(salt, sizeof salt);
    const uint8_t number = static_cast<uint8_t>(group + 1);
    hash.Add(&number, 1);
    for (const int* slot = kGroupSlots[group]; *slot != 0; ++slot) {
      // The bar keeps the pieces apart: "ab" and "c" would otherwise hash like "a" and "bc".
      if (slot != kGroupSlots[group]) hash.Add("|");
      hash.Add(Piece(machine_line, *slot));
    }
    const Sha256Digest digest = hash.Finish();
    hashes[group] = uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 |
                    uint32_t{digest[2]} << 8 | uint32_t{digest[3]};
  }
}

unsigned DifferingGroups(const LicenceRecord& record, std::string_view machine_line) {
  GroupHashes machine;
  // Only the record's own serial gives hashes comparable with those stored.
  HashMachineGroups(record.serial, machine_line, machine);
  unsigned differing = 0;
  for (int group = 0; group < kGroupCount; ++group) {
    if (machine[group] != record.group_hashes[group]) differing |= 1u << group;
  }
  return differing;
}

uint8_t ToleranceByte(const LicenceRecord& record) {
  if (record.version == kLicenceFormatVersion1) return record.tolerance;
  // Required groups 0b0010 with tolerance 1 give 0x21. Version 1 has no required groups, so there
  // the whole byte is the tolerance.
  return static_cast<uint8_t>(record.required_groups << 4 | record.tolerance);
}

// The record's version must be set beforehand, as it decides the split. Both fields are written
// even when the result is false.
bool SplitToleranceByte(uint8_t byte, LicenceRecord& record) {
  const bool with_required = record.version != kLicenceFormatVersion1;
  record.tolerance = with_required ? byte & 0x0F : byte;
  record.required_groups = with_required ? byte >> 4 : 0;
  return record.tolerance <= kMaxTolerance;
}

// The fixed part takes 33 bytes, so a product name of 5 characters gives 38. The signature covers
// these bytes, so changing an order or a width would invalidate the licences already issued.
std::size_t WritePayload(const LicenceRecord& record, uint8_t (&payload)[kMaxPayloadSize]) {
  uint8_t* out = payload;
  *out++ = record.version;
  PutBigEndian(out, record.key_id, 2);
  out += 2;
  PutBigEndian(out, record.serial, 4);
  out += 4;
  PutBigEndian(out, record.issued, 2);
  out += 2;
  PutBigEndian(out, record.expires, 2);
  out += 2;
  *out++ = ToleranceByte(record);
  PutBigEndian(out, record.features, 4);
  out += 4;
  for (uint32_t hash : record.group_hashes) {
    PutBigEndian(out, hash, 4);
    out += 4;
  }
  *out++ = record.product_length;
  for (std::size_t i = 0; i < record.product_length; ++i)
    *out++ = static_cast<uint8_t>(record.product[i]);
  return static_cast<std::size_t>(out - payload);
}

bool ParseDate(std::string_view text, int32_t& days) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int32_t fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  const int32_t year = fields[0], month = fields[1], day = fields[2];
  constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Refusing years before 2000 keeps the day count from going negative.
  if (year < 2000 || month < 1 || month > 12 || day < 1) return false;
  // Accepts 2024-02-29 but refuses 2023-02-29.
  if (day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) return false;
  const int32_t result = DaysFromCivil(year, month, day) - kEpoch2000;
  // The payload stores a date in two bytes, so the last possible day is 65535, which is
  // 2179-06-06. The output is set only on success.
  if (result > 0xFFFF) return false;
  days = result;
  return true;
}

DateText FormatDate(int32_t days) {
  // Civil date from days since 1970-01-01 (the inverse of DaysFromCivil).
  const int32_t z = days + kEpoch2000 + 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t day_of_era = z - era * 146097;
  // Taking out the leap days first makes the division by 365 exact: for day 0, day_of_era 146037
  // gives (146037 - 100 + 3 - 0) / 365 = 399.
  const int32_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0: day_of_year 306 gives 1532 / 153 = 10, which is January, so the
  // year goes up by one below.
  const int32_t mp = (5 * day_of_year + 2) / 153;
  const int32_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int32_t month = mp + (mp < 10 ? 3 : -9);
  const int32_t year = year_of_era + era * 400 + (month <= 2);
  DateText text;
  const int32_t values[3] = {year, month, day};
  const int widths[3] = {4, 2, 2};
  char* out = text.chars;
  for (int f = 0; f < 3; ++f) {
    int32_t value = values[f];
    // Writes the digits from the right, which pads with zeros: month 3 becomes "03".
    for (int i = widths[f] - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out += widths[f];
    *out++ = f < 2 ? '-' : '\0';
  }
  return text;
}

}  // namespace machinedata
