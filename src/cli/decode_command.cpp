// `pasteline decode`: a pasted text (UTF-8, as a web page receives it) back into the machine line
// and its twelve facts.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "decode/decode_json.h"
#include "decode/machine_line_shape.h"
#include "decode/paste_decoder.h"

namespace machinedata::cli {
namespace {

// Turns the arguments of the decode command into one pasted text and its options, decodes it and
// prints the outcome. RunDecode leads: it reads the arguments, calls DecodePastedArgument, lets
// DecodeOutput build the whole answer and DecodeExitStatus choose the exit status. Decoded output
// goes to standard output and errors to standard error, so the two can be separated.
// TakePastedTextOption and DecodePastedArgument stand outside the unnamed namespace because the
// diff command uses them too.
constexpr char kDecodeUsage[] =
    "usage: pasteline decode [--json] [--raw] [--codepage N] [--any-line] [TEXT | -]\n";

void AppendLineAndFacts(std::string& out, const Reading& reading) {
  out += "line: " + reading.line + "\n";
  // A reading may come without facts; then its line is all that is shown.
  if (!reading.facts) return;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    // Slots are numbered from 1 but both arrays start at 0, so slot 1 reads index 0.
    out += std::string(kFactNames[slot - 1]) + ": " + (*reading.facts)[slot - 1] + "\n";
  }
}

struct DecodeArguments {
  PastedTextOptions options;
  bool json = false;
  std::vector<std::string> texts;
};

// Reads the options and the text; false after telling the fault and the usage.
bool ReadDecodeArguments(const std::vector<std::string>& arguments, DecodeArguments& parsed) {
  // The index has no step in the loop header because TakePastedTextOption moves it itself, by one
  // or two places.
  for (std::size_t index = 0; index < arguments.size();) {
    std::string error;
    if (TakePastedTextOption(arguments, index, parsed.options, error)) {
      // A true return covers both a taken option and a malformed one; only the error string tells
      // them apart.
      if (error.empty()) continue;
      std::fprintf(stderr, "pasteline decode: %s\n%s", error.c_str(), kDecodeUsage);
      return false;
    }
    if (arguments[index] == "--json") {
      parsed.json = true;
    } else if (arguments[index].size() > 1 && arguments[index].compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "pasteline decode: unknown option '%s'\n%s", arguments[index].c_str(),
                   kDecodeUsage);
      return false;
    } else {
      parsed.texts.push_back(arguments[index]);
    }
    ++index;
  }
  if (parsed.texts.size() > 1) {
    std::fputs(kDecodeUsage, stderr);
    return false;
  }
  return true;
}

// What decode writes on standard output: the JSON answer, or the line and facts of each reading
// (nothing for an invalid text).
std::string DecodeOutput(const DecodeResult& result, bool json) {
  std::string out;
  if (json) {
    out = DecodeResultJson(result) + "\n";
  } else if (result.status == DecodeStatus::kDecoded) {
    AppendLineAndFacts(out, result.readings.front());
  } else if (result.status == DecodeStatus::kAmbiguous) {
    out = "ambiguous: " + std::to_string(result.readings.size()) + " readings\n";
    for (std::size_t i = 0; i < result.readings.size(); ++i) {
      out += "\nreading " + std::to_string(i + 1) + "\n";
      AppendLineAndFacts(out, result.readings[i]);
    }
  }
  return out;
}

int DecodeExitStatus(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kDecoded:
      return kExitOk;
    case DecodeStatus::kAmbiguous:
      return kExitAmbiguous;
    case DecodeStatus::kInvalid:
      // An invalid text shares the return below the switch, which also gives the function a value
      // for a status outside the listed ones.
      break;
  }
  return kExitInvalid;
}

}  // namespace

bool TakePastedTextOption(const std::vector<std::string>& arguments, std::size_t& index,
                          PastedTextOptions& options, std::string& error) {
  const std::string& argument = arguments[index];
  if (argument == "--raw") {
    options.raw = true;
  } else if (argument == "--any-line") {
    options.any_line = true;
  } else if (argument == "--codepage") {
    char* end = nullptr;
    long code_page =
        index + 1 < arguments.size() ? std::strtol(arguments[index + 1].c_str(), &end, 10) : 0;
    // A missing value leaves end null, "12x" leaves it on the x, and an empty value yields 0, so
    // each is refused. "1252" ends on the terminator and lies within 1 to 65535, so it is taken.
    if (end == nullptr || *end != '\0' || code_page <= 0 || code_page > 65535) {
      error = "--codepage needs a code page number";
      return true;
    }
    options.code_pages.push_back(static_cast<int>(code_page));
    // Steps over the number; the shared step below then passes the option, so "--codepage 1252" at
    // index 0 leaves index at 2.
    ++index;
  } else {
    return false;
  }
  ++index;
  return true;
}

DecodeResult DecodePastedArgument(const std::string& argument, const PastedTextOptions& options) {
  const std::string text = argument == "-" ? ReadAll(stdin) : argument;
  DecodeOptions decode_options;
  decode_options.extra_code_pages = options.code_pages;
  decode_options.require_machine_shape = !options.any_line;
  return options.raw ? DecodePastedBytes(text, decode_options)
                     : DecodePastedText(text, decode_options);
}

int RunDecode(const std::vector<std::string>& arguments) {
  DecodeArguments parsed;
  if (!ReadDecodeArguments(arguments, parsed)) return kExitUsage;
  // Without a text argument the command reads standard input, as if "-" had been given.
  const DecodeResult result =
      DecodePastedArgument(parsed.texts.empty() ? "-" : parsed.texts[0], parsed.options);
  const std::string out = DecodeOutput(result, parsed.json);
  if (!result.error.empty()) std::fprintf(stderr, "pasteline decode: %s\n", result.error.c_str());
  // Output that could not be written in full gives the status of an invalid text, even when
  // decoding succeeded.
  if (!WriteAll(stdout, out)) return kExitInvalid;
  return DecodeExitStatus(result.status);
}

}  // namespace machinedata::cli
