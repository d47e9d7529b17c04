// Machine lines as real machines produce them, built through the real record and join, for the
// round-trip tests, the benchmark and the fuzzer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "line/machine_record.h"

namespace machinedata {

// A record filled as the probes fill it: a hardware address of 0 to 6 bytes, the nine numbers in
// their right-aligned fields, and the adapter's 16-character address fields (the address, its NUL
// and leftover bytes), sometimes left blank as when no Ethernet adapter is found.
MachineRecord RandomMachineRecord(std::mt19937& generator);

// The record joined into its machine line (without the trailing blanks).
std::string JoinedLine(MachineRecord record);

// The text EncodePasteLine makes of the line: the program's bytes.
std::string EncodedText(const std::string& line);

// The bytes as a web page receives them from a Windows with this ANSI code page: each byte
// turned into its character with iconv (bytes the code page leaves undefined as U+0080 to U+009F,
// as Windows does), written as UTF-8.
std::string ThroughCodePage(const std::string& bytes, int code_page);

}  // namespace machinedata

namespace machinedata {

// Texts built to make the escape search work as hard as it can: a stored block or a bare header
// followed by long runs of markers, each inflating without error for as long as possible. Each
// is a framed text of the full 220 characters, as bytes.
std::vector<std::string> HostileTexts();

// Bytes of any value but the blank, ".", NUL, "#" and 7, which zlib stores as they are: a line
// (not a machine line) whose compressed form carries its bytes unchanged. With never: of any value
// but those, the same bytes for the same seed.
std::string NoisyLine(unsigned seed, std::size_t size);
std::string NoisyLine(unsigned seed, std::size_t size, std::string_view never);

// Two lines of the same length and Adler-32 whose texts are the same: a noisy line holding the
// bytes 00 2E in one place and 2E 00 in another, and the same line with both pairs swapped. Each
// pair becomes "....", which reads either way.
void AmbiguousPair(std::string& line, std::string& swapped);

}  // namespace machinedata
