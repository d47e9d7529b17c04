// Finding a licence's Crockford base32 text in whatever surrounds it, and reading it.
#include "licence/licence_text.h"

#include "kit/enum_words.h"

namespace machinedata {
namespace {

constexpr std::size_t kPrefixLength = sizeof kLicencePrefix - 1;
constexpr std::size_t kMaxLicenceChars = (kMaxLicenceBytes * 8 + 4) / 5;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t FindPrefix(std::string_view text) {
  for (std::size_t at = 0; at + kPrefixLength <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < kPrefixLength && Upper(text[at + i]) == kLicencePrefix[i]) ++i;
    if (i == kPrefixLength) return at;
  }
  return std::string_view::npos;
}

std::size_t CharsFor(std::size_t bytes) { return (bytes * 8 + 4) / 5; }

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The characters' values and the bytes they give, as far as they go. Once the product's length is
// read the licence's own length is known, and the licence ends with its last character.
struct Base32Reading {
  uint8_t values[kMaxLicenceChars + 1];
  uint8_t bytes[kMaxLicenceBytes + 1];
  std::size_t count = 0;
  std::size_t byte_count = 0;
  std::size_t expected_chars = 0;  // 0 until the product's length is read
  uint32_t bits = 0;
  int bit_count = 0;

  bool Complete() const { return expected_chars != 0 && count >= expected_chars; }
};

// Takes one character's value; false when there are more than any licence has.
bool TakeValue(int value, Base32Reading& reading) {
  if (reading.count == sizeof reading.values) return false;
  reading.values[reading.count++] = static_cast<uint8_t>(value);
  reading.bits = (reading.bits << 5) | static_cast<uint32_t>(value);
  reading.bit_count += 5;
  if (reading.bit_count >= 8) {
    reading.bit_count -= 8;
    reading.bytes[reading.byte_count++] = static_cast<uint8_t>(reading.bits >> reading.bit_count);
    const std::size_t product_length = reading.bytes[kPayloadHeaderSize - 1];
    // A product length no issuer writes gives no length: the whole text is read and refused.
    if (reading.byte_count == kPayloadHeaderSize && product_length >= 1 &&
        product_length <= kMaxProductLength) {
      reading.expected_chars = CharsFor(kPayloadHeaderSize + product_length + kSignatureSize);
    }
  }
  return true;
}

// True for a character that cannot follow a licence: a letter or digit of a longer word, a dash,
// or a byte that is neither a blank nor printable ASCII. A blank or other punctuation (a quote, a
// full stop, a bracket) ends it.
bool CannotFollow(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  if (IsBlank(c)) return false;
  const bool word_character = (byte >= '0' && byte <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'Z');
  return word_character || c == '-' || byte >= 0x80 || byte < 0x20 || byte == 0x7F;
}

// Reads the characters from `at` to the licence's last one (docs/licence-format.md's reading
// rule): base32 and its look-alikes taken, dashes and blanks skipped anywhere, until the licence
// has every character its product length gives; then what follows must not go on the word.
LicenceTextError ReadBase32(std::string_view text, std::size_t at, Base32Reading& reading) {
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (reading.Complete()) {
      return CannotFollow(c) ? LicenceTextError::kTooLong : LicenceTextError::kNone;
    }
    const int value = Base32Value(c);
    if (value >= 0) {
      if (!TakeValue(value, reading)) return LicenceTextError::kTooLong;
    } else if (c != '-' && !IsBlank(c)) {
      return CannotFollow(c) ? LicenceTextError::kNotBase32 : LicenceTextError::kCutShort;
    }
  }
  return LicenceTextError::kNone;
}

// The version, then the length the licence's own product length gives, then its unused bits.
LicenceTextError CheckLengths(const Base32Reading& reading) {
  if (reading.byte_count >= 1 && reading.bytes[0] != kLicenceFormatVersion1 &&
      reading.bytes[0] != kLicenceFormatVersion) {
    return LicenceTextError::kWrongVersion;
  }
  if (reading.byte_count < kPayloadHeaderSize) return LicenceTextError::kCutShort;
  const std::size_t product_length = reading.bytes[kPayloadHeaderSize - 1];
  if (product_length == 0 || product_length > kMaxProductLength) return LicenceTextError::kBadField;
  const std::size_t payload_size = kPayloadHeaderSize + product_length;
  if (reading.count < reading.expected_chars) return LicenceTextError::kCutShort;
  if (reading.count > reading.expected_chars) return LicenceTextError::kTooLong;
  const int unused_bits =
      static_cast<int>(reading.expected_chars * 5 - (payload_size + kSignatureSize) * 8);
  if ((reading.values[reading.count - 1] & ((1u << unused_bits) - 1)) != 0) {
    return LicenceTextError::kUnusedBitsSet;
  }
  return LicenceTextError::kNone;
}

// The record's fields from the payload's bytes, whose product length CheckLengths has checked.
LicenceTextError ReadRecord(const uint8_t* bytes, LicenceRecord& record) {
  const uint8_t* in = bytes;
  record.version = *in++;
  record.key_id = static_cast<uint16_t>(BigEndian(in, 2));
  in += 2;
  record.serial = BigEndian(in, 4);
  in += 4;
  record.issued = static_cast<uint16_t>(BigEndian(in, 2));
  in += 2;
  record.expires = static_cast<uint16_t>(BigEndian(in, 2));
  in += 2;
  const bool tolerance_read = SplitToleranceByte(*in++, record);
  record.features = BigEndian(in, 4);
  in += 4;
  for (uint32_t& hash : record.group_hashes) {
    hash = BigEndian(in, 4);
    in += 4;
  }
  const std::size_t product_length = *in++;
  if (!tolerance_read ||
      !SetProduct(record, std::string_view(reinterpret_cast<const char*>(in), product_length))) {
    return LicenceTextError::kBadField;
  }
  return LicenceTextError::kNone;
}

}  // namespace

int Base32Value(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  for (int value = 0; value < 32; ++value) {
    if (kLicenceAlphabet[value] == c) return value;
  }
  return -1;
}

// Each error's message and key, in the order of LicenceTextError.
constexpr const char* kTextErrorMessages[] = {
    "a licence",
    "the text is empty",
    "the text is longer than a licence",
    "no licence in the text (a licence begins with MDL-)",
    "a character inside the licence that licences do not use",
    "the licence is cut short",
    "a licence format this program does not know",
    "the licence's last character is changed",
    "the licence holds a value no issuer writes",
};
constexpr const char* kTextErrorKeys[] = {"none",          "empty",           "too_long",
                                          "no_prefix",     "not_base32",      "cut_short",
                                          "wrong_version", "unused_bits_set", "bad_field"};
static_assert(CoversUpTo(kTextErrorMessages, LicenceTextError::kBadField) &&
              CoversUpTo(kTextErrorKeys, LicenceTextError::kBadField));

const char* LicenceTextErrorMessage(LicenceTextError error) {
  return WordOf(kTextErrorMessages, error);
}

const char* LicenceTextErrorKey(LicenceTextError error) { return WordOf(kTextErrorKeys, error); }

LicenceTextError ReadLicenceText(std::string_view text, LicenceBytes& licence) {
  if (text.size() > kMaxLicenceTextBytes) return LicenceTextError::kTooLong;
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first == text.size()) return LicenceTextError::kEmpty;
  const std::size_t prefix = FindPrefix(text);
  if (prefix == std::string_view::npos) return LicenceTextError::kNoPrefix;

  Base32Reading reading;
  LicenceTextError error = ReadBase32(text, prefix + kPrefixLength, reading);
  if (error == LicenceTextError::kNone) error = CheckLengths(reading);
  if (error == LicenceTextError::kNone) error = ReadRecord(reading.bytes, licence.record);
  if (error != LicenceTextError::kNone) return error;
  const std::size_t payload_size = kPayloadHeaderSize + licence.record.product_length;
  for (std::size_t i = 0; i < payload_size; ++i) licence.payload[i] = reading.bytes[i];
  licence.payload_size = payload_size;
  for (std::size_t i = 0; i < kSignatureSize; ++i) {
    licence.signature[i] = reading.bytes[payload_size + i];
  }
  return LicenceTextError::kNone;
}

}  // namespace machinedata
