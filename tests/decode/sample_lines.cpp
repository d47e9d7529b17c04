// Random plausible machine records and the texts made of them.
#include "sample_lines.h"

#include <errno.h>
#include <iconv.h>

#include "kit/text_conversion.h"
#include "line/paste_line.h"

namespace machinedata {
namespace {

// The list must not be empty, because its size is the divisor of the remainder. Each call takes
// one number from the generator.
int32_t Pick(std::mt19937& generator, std::initializer_list<int32_t> values) {
  return *(values.begin() + generator() % values.size());
}

// The low 16 bits are read as a signed number, so 0x7FFF stays 32767 while 0x8000 becomes -32768
// and 0xFFFF becomes -1.
int32_t Signed16(std::mt19937& generator) { return static_cast<int16_t>(generator() & 0xFFFF); }

std::string RandomHardwareAddress(std::mt19937& generator) {
  static const char kHex[] = "0123456789ABCDEF";
  // One address in eight is short, with 0 to 5 bytes; the others have all six.
  int count = generator() % 8 == 0 ? static_cast<int>(generator() % 6) : 6;
  std::string text;
  for (int i = 0; i < count; ++i) {
    unsigned byte = generator() & 0xFF;
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
    // The dash follows each of the first five bytes even when no byte comes after it, so a
    // two-byte address reads like "0A-AB-" and only a full one ends in a digit.
    if (i < 5) text += '-';
  }
  return text;
}

// The adapter's 16-character field: the dotted address, its NUL, and whatever Windows left after.
std::string RandomAddressField(std::mt19937& generator) {
  std::string dotted;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) dotted += '.';
    int value = generator() % 4 == 0 ? static_cast<int>(generator() % 10) : generator() % 256;
    dotted += std::to_string(value);
  }
  if (generator() % 16 == 0) dotted = "0.0.0.0";
  // Mostly NULs behind the address; sometimes any bytes but "|", which would split the line
  // into one piece more than a machine line has.
  const bool leftovers = generator() % 4 == 0;
  std::string field = dotted + '\0';
  while (field.size() < 16) {
    char byte = leftovers ? static_cast<char>(generator() & 0xFF) : '\0';
    field += byte == '|' ? '\0' : byte;
  }
  return field;
}

}  // namespace

MachineRecord RandomMachineRecord(std::mt19937& generator) {
  MachineRecord record;
  const bool adapter = generator() % 10 != 0;
  if (adapter) {
    record.Slot(kSlotHardwareAddress).Store(RandomHardwareAddress(generator));
    record.Slot(kSlotIpAddress).Store(RandomAddressField(generator));
    record.Slot(kSlotGateway).Store(RandomAddressField(generator));
  }
  // Entries of a braced list are evaluated left to right, so the draws come in a fixed order and a
  // seed gives the same record again. Moving an entry changes both its slot and the draws after
  // it.
  const int32_t numbers[] = {
      generator() % 8 == 0 ? Signed16(generator) : Pick(generator, {0, 9, 5, 6, 12}),
      generator() % 8 == 0 ? static_cast<int32_t>(generator() % 1025)
                           : Pick(generator, {1, 2, 4, 8, 16}),
      generator() % 8 == 0 ? static_cast<int32_t>(generator()) % 999999
                           : Pick(generator, {386, 486, 586, 8664, 2200}),
      generator() % 8 == 0 ? Signed16(generator) : Pick(generator, {6, 15, 21, 23, 25}),
      Signed16(generator),
      generator() % 8 == 0 ? static_cast<int32_t>(generator() % 100000) - 50000
                           : Pick(generator, {501, 502, 600, 601, 602, 603, 1000}),
      1,
      generator() % 8 == 0 ? static_cast<int32_t>(generator() % 6) : 2,
  };
  for (int i = 0; i < 8; ++i)
    IntegerToString(numbers[i], record.Slot(kSlotProcessorArchitecture + i), "(i10)");
  // A full 32-bit value can need 11 characters, as -2147483648 does, so this field is 15 wide
  // where the other eight numbers have 10.
  IntegerToString(static_cast<int32_t>(generator()), record.Slot(kSlotDriveCSerial), "(i15)");
  return record;
}

std::string JoinedLine(MachineRecord record) {
  MachineLine line;
  JoinMachineRecord(record, line);
  // The copy into a string is made while the local line still exists.
  return std::string(TrimTrailingBlanks(line.Chars()));
}

// A line that is too long for the paste line once escaped comes back as "##", which callers have
// to check for.
std::string EncodedText(const std::string& line) {
  PasteLine paste_line;
  EncodePasteLine(MachineLine(line), paste_line);
  return std::string(paste_line.Text());
}

std::string ThroughCodePage(const std::string& bytes, int code_page) {
  const std::string name = "CP" + std::to_string(code_page);
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  std::string text;
  // Bytes are converted one at a time, so a byte iconv refuses affects only itself.
  for (char byte : bytes) {
    char in = byte;
    char out[8];
    char* in_next = &in;
    char* out_next = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in_next, &in_left, &out_next, &out_left) ==
        static_cast<std::size_t>(-1)) {
      unsigned value = static_cast<unsigned char>(byte);  // undefined: Windows gives U+0080..U+009F
      // Two-byte UTF-8 by hand: 0x81 gives C2 81, which is U+0081. The form suits only values from
      // 0x80 up.
      text += static_cast<char>(0xC0 | value >> 6);
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      // out_left is the room not used, so the difference is the length written: 0x80 in code page
      // 1252 is the euro sign, three bytes, 8 - 5.
      text.append(out, sizeof out - out_left);
    }
  }
  iconv_close(converter);
  return text;
}

}  // namespace machinedata

namespace machinedata {

// The block's length 200 is C8 00, low byte first, with the zero byte written as three dots; "7"
// and FF are its complement, 37 FF. Each marker gives two texts, and both counts are chosen so
// that the frame's two "#" bring the text to 220 characters.
std::vector<std::string> HostileTexts() {
  // A final stored block of 200 bytes: its contents never fail to inflate, so every reading of the
  // runs behind the header lives until the checksum.
  const std::string stored = std::string("x\x9c\x01\xc8...7\xff");
  std::vector<std::string> texts;
  for (char marker : std::string("-#$%&()*+,.@?")) {
    texts.push_back("#" + stored + std::string(218 - stored.size(), marker) + "#");
    texts.push_back("#x\x9c" + std::string(216, marker) + "#");
  }
  return texts;
}

std::string NoisyLine(unsigned seed, std::size_t size, std::string_view never) {
  std::mt19937 generator(seed);
  std::string line(size, '\0');
  for (char& c : line) {
    // Unwanted bytes are drawn again, so never must leave at least one byte value free or the loop
    // does not end.
    do c = static_cast<char>(generator() & 0xFF);
    while (never.find(c) != std::string_view::npos);
  }
  return line;
}

std::string NoisyLine(unsigned seed, std::size_t size) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal; as a plain C string it would end at the NUL,
  // and "#" and 7 would be let through.
  return NoisyLine(seed, size, " .\0#\x07"sv);
}

// Adler-32 keeps a plain sum and a sum weighted by position. Swapping a pair leaves the first
// alone; in the second, moving 2E one place forward at 40 adds 46 and moving it one place back at
// 100 takes 46 away. One swap alone would change the checksum.
void AmbiguousPair(std::string& line, std::string& swapped) {
  using namespace std::string_literals;
  line = NoisyLine(11, 150);
  line.replace(40, 4, "x\0.x"s);
  line.replace(100, 4, "x.\0x"s);
  swapped = line;
  swapped.replace(40, 4, "x.\0x"s);
  swapped.replace(100, 4, "x\0.x"s);
}

}  // namespace machinedata
