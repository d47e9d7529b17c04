// Helpers shared by the native test suites: running the built pasteline, and zlib's own stream.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace machinedata::testing_support {

struct ToolRun {
  std::string output;
  int status;
};

// Runs the built pasteline (PASTELINE_PATH) with the arguments, a shell command line, and the input
// on standard input; standard error is dropped.
inline ToolRun RunPasteline(const std::string& arguments, const std::string& input = "") {
  std::string input_path = testing::TempDir() + "pasteline_input";
  std::FILE* file = std::fopen(input_path.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), file);
  std::fclose(file);
  std::string command =
      std::string(PASTELINE_PATH) + " " + arguments + " < " + input_path + " 2>/dev/null";
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  run.status = WEXITSTATUS(pclose(pipe));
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

}  // namespace machinedata::testing_support
