// The sub-commands of the pasteline tool; each returns the process exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>


namespace machinedata::cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Reads all of a stream as raw bytes.
std::string ReadAll(std::FILE* stream);

// Writes raw bytes; false when the stream could not take them all.
bool WriteAll(std::FILE* stream, std::string_view bytes);

int RunEncode(const std::vector<std::string>& arguments);

int RunFacts(const std::vector<std::string>& arguments);

}  // namespace machinedata::cli
