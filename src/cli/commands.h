// The sub-commands of the pasteline tool; each returns the process exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "decode/paste_decoder.h"

namespace machinedata::cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Reads all of a stream as raw bytes.
std::string ReadAll(std::FILE* stream);

// Writes raw bytes; false when the stream could not take them all.
bool WriteAll(std::FILE* stream, std::string_view bytes);

int RunEncode(const std::vector<std::string>& arguments);

// decode and diff: exit 0 decoded, 3 ambiguous, 1 invalid, 2 usage (decode_command.cpp).
constexpr int kExitInvalid = 1;
constexpr int kExitAmbiguous = 3;
struct PastedTextOptions {
  bool raw = false;
  bool any_line = false;
  std::vector<int> code_pages;
};
// Takes --raw, --codepage N or --any-line at arguments[index], moving index past it; false when
// the argument is none of them, with error set when it is one but malformed.
bool TakePastedTextOption(const std::vector<std::string>& arguments, std::size_t& index,
                          PastedTextOptions& options, std::string& error);
// Decodes the text of an argument, or of standard input for "-".
DecodeResult DecodePastedArgument(const std::string& argument, const PastedTextOptions& options);
int RunDecode(const std::vector<std::string>& arguments);
int RunDiff(const std::vector<std::string>& arguments);
int RunFacts(const std::vector<std::string>& arguments);
// licence: keygen, issue, check, show on Linux; check on Windows (licence_command.cpp).
int RunLicence(const std::vector<std::string>& arguments);
// serve and received: native builds only (serve_command.cpp).
int RunServe(const std::vector<std::string>& arguments);
int RunReceived(const std::vector<std::string>& arguments);
// store copy: native builds only (store_command.cpp).
int RunStore(const std::vector<std::string>& arguments);
// entitlement create|list|show|update: native builds only (entitlement_command.cpp).
int RunEntitlement(const std::vector<std::string>& arguments);

}  // namespace machinedata::cli
