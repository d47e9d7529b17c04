// Helpers shared by the native test suites: running the built pasteline, zlib's own stream, and the
// escape table and an example paste line written out by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace machinedata::testing_support {

// The error argument of a store's read that must succeed: the test fails when the read gives a
// reason, once the call is over.
class MustRead {
 public:
  MustRead() = default;
  MustRead(const MustRead&) = delete;
  MustRead& operator=(const MustRead&) = delete;
  ~MustRead() { EXPECT_EQ(error_, "") << "the store could not be read"; }
  operator std::string&() { return error_; }

 private:
  std::string error_;
};

struct ToolRun {
  std::string output;
  int status = -1;  // -1: the command did not exit by itself
};

// A shell command's standard output and exit status.
inline ToolRun RunCommand(const std::string& command) {
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the built pasteline (PASTELINE_PATH) with the arguments, a shell command line, and the input
// on standard input; standard error is dropped.
inline ToolRun RunPasteline(const std::string& arguments, const std::string& input = "") {
  // A file of this call's own: tests of several processes run at the same time.
  std::string input_path = testing::TempDir() + "pasteline_input_XXXXXX";
  const int descriptor = mkstemp(input_path.data());
  EXPECT_GE(descriptor, 0) << input_path;
  if (descriptor < 0) return {};
  std::FILE* file = fdopen(descriptor, "wb");
  std::fwrite(input.data(), 1, input.size(), file);
  std::fclose(file);
  ToolRun run = RunCommand(std::string(PASTELINE_PATH) + " " + arguments + " < " + input_path +
                           " 2>/dev/null");
  std::remove(input_path.c_str());
  return run;
}

// What zlib's one-call compression makes of the bytes, at its default level.
inline std::string ZlibCompressed(const std::string& bytes) {
  std::string out(compressBound(bytes.size()), '\0');
  uLongf size = out.size();
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

// The thirteen escapes written out here, not taken from the program: each byte value becomes its
// marker three times. A wrong entry in the program's table then shows in the encoder's output and
// in what the decoder makes of a text.
struct EscapeByHand {
  unsigned char byte_value;
  char marker;
};
inline constexpr EscapeByHand kEscapesByHand[13] = {
    {3, '-'},  {7, '#'},  {8, '$'},  {9, '%'}, {10, '&'}, {12, '('}, {13, ')'},
    {14, '*'}, {26, '+'}, {28, ','}, {0, '.'}, {39, '@'}, {11, '?'},
};

// The marker of an escaped byte value, or NUL for a byte that stands as itself.
inline char MarkerByHand(unsigned char byte) {
  for (const EscapeByHand& escape : kEscapesByHand) {
    if (escape.byte_value == byte) return escape.marker;
  }
  return '\0';
}

// The compressed bytes escaped with the table above and framed with "#".
inline std::string FramedByHand(const std::string& compressed) {
  std::string text = "#";
  for (unsigned char byte : compressed) {
    const char marker = MarkerByHand(byte);
    text += marker != '\0' ? std::string(3, marker) : std::string(1, static_cast<char>(byte));
  }
  return text + "#";
}

// A machine line and its paste line, byte for byte. The paste line was made outside this program:
// Python's zlib.compress(line, 6) gave 78 9C 4D C9 B1 15 80 30 0C 03 D1 89 E4 27 19 62 4C 09 84 AD
// 34 3C 29 29 EF 1F 09 5D C8 1B DB 83 7D 62 BC A6 D3 A3 CB 65 D1 45 59 0B D0 3A AC 33 43 D5 A1 58
// E7 17 1F 4E F8 10 C5, and the escapes (0C "(((", 03 "---", 27 "@@@", 09 "%%%", 0B "???") and
// the frame were written in by hand.
inline const std::string kExampleLine =
    "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
inline const std::string kExamplePasteLine =
    "#x\x9cM\xc9\xb1\x15\x80"
    "0(((---\xd1\x89\xe4@@@\x19"
    "bL%%%\x84\xad"
    "4<))\xef\x1f%%%]\xc8\x1b\xdb\x83}b\xbc\xa6\xd3\xa3\xcb"
    "e\xd1"
    "EY???\xd0:\xac"
    "3C\xd5\xa1X\xe7\x17\x1fN\xf8\x10\xc5#";

}  // namespace machinedata::testing_support
