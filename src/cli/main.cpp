// pasteline: encodes machine lines into the text the dialog shows, for tests and the receiving
// side.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace machinedata::cli {

// Collects chunks of up to 4096 bytes until fread returns 0, which happens at the end of the
// stream and on a read error alike; the caller gets what arrived by then. Appending by count keeps
// NUL bytes in the text.
std::string ReadAll(std::FILE* stream) {
  std::string bytes;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.append(chunk, got);
  return bytes;
}

// True when every byte was accepted and the flush worked too. The flush matters because fwrite may
// only fill a buffer: a full disk or a closed pipe can first show when the buffer is written out.
bool WriteAll(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::fflush(stream) == 0;
}

namespace {

constexpr char kUsage[] =
    "usage: pasteline <command> [options]; 'pasteline --help' lists the commands\n";

// CommandHelp cuts its answers out of this text, so the layout is a rule: a command's line starts
// with exactly two spaces, its name and a space, the lines under it with at least four spaces, and
// a line with less ends the part.
constexpr char kHelp[] =
    "pasteline - the machine data text, encoded as the machinedata dialog shows it\n"
    "\n"
    "usage: pasteline <command> [options]\n"
    "\n"
    "commands:\n"
    "  encode    read a machine line (raw bytes, one trailing newline dropped, cut at 200\n"
    "            characters) from standard input and print its paste line and a newline\n"
    "  decode    [--json] [--raw] [--codepage N] [--any-line] [TEXT | -]\n"
    "            read a pasted text (UTF-8, or the program's bytes with --raw) from TEXT or\n"
    "            standard input and print its machine line and facts; exit 0 decoded,\n"
    "            3 ambiguous (every reading printed), 1 invalid (the reason on standard error)\n"
    "  diff      [--raw] [--codepage N] TEXT-A TEXT-B\n"
    "            decode two pasted texts (\"-\" for standard input) and list the facts that\n"
    "            differ\n"
    "  facts     (Windows builds) gather this machine's facts as the dialog does and print the\n"
    "            interface language, the twelve slots, the machine line and the paste line,\n"
    "            one a line, with bytes outside printable ASCII as \\xNN and \\ as \\\\;\n"
    "            with --raw, print the paste line's exact bytes and nothing else\n"
    "  licence   keygen | issue | check | show (Linux); check (Windows): licences bound to the\n"
    "            machine facts; 'pasteline licence' lists their options\n"
    "  serve     [--listen ADDR:PORT] [--store FILE|postgresql://...] [--store-connections N]\n"
    "            [--worker-threads N]\n"
    "            [--tls-cert FILE --tls-key FILE] [--max-receipts-per-minute N]\n"
    "            [--request-timeout SECONDS] [--max-connections N]\n"
    "            [--max-connections-per-address N] [--head-timeout SECONDS]\n"
    "            [--min-body-rate BYTES] [--shutdown-grace SECONDS]\n"
    "            [--behind-proxy [--public-origin URL]]\n"
    "            [--max-wrong-passwords-per-minute N] [--max-wrong-keys-per-minute N]\n"
    "            [--max-wrong-keys-per-address N] [--vendor-networks CIDR,...]\n"
    "            [--licence-key NAME.pem [--licence-product P] [--licence-days N]\n"
    "             [--licence-tolerance N]]\n"
    "            (Linux builds) the receiving website: the page customers paste into, the\n"
    "            JSON API and, with PASTELINE_VENDOR_PASSWORD set, the vendor's views;\n"
    "            defaults 127.0.0.1:8080 and pasteline-received.sqlite; ends on SIGINT/SIGTERM;\n"
    "            a postgresql:// store is a database several servers share (its password\n"
    "            from PGPASSFILE or PGPASSWORD), with N connections (default 4)\n"
    "  received  [--store FILE|postgresql://...] [--json]\n"
    "            (Linux builds) list the receipts in an existing store, newest first\n"
    "  store     copy --from STORE --to STORE\n"
    "            (Linux builds) copy every receipt of a store into an empty one, SQLite file or\n"
    "            postgresql://, keeping ids, texts and times\n"
    "  entitlement create | list | show ID | update ID  --store STORE\n"
    "            (Linux builds) entitlements customers activate with a key, as the website's\n"
    "            vendor API makes and changes them; 'pasteline entitlement' lists the options\n"
    "\n"
    "options:\n"
    "  --help    show this text; after a command, that command's part of it\n";

// The command's part of the help: its line and the indented lines under it.
std::string CommandHelp(const char* name) {
  const std::string_view help = kHelp;
  // The newline and two spaces before the name and the space after it tie the match to a command's
  // own line, so the same word inside a description is not found.
  const std::size_t start = help.find("\n  " + std::string(name) + " ");
  if (start == std::string_view::npos) return {};
  std::size_t end = start + 1;
  // Each round moves end to the start of the next line and goes on while that line is indented by
  // four spaces. The next command has only two, and the blank line after the last command has
  // none, so both stop it.
  do {
    end = help.find('\n', end) + 1;
  } while (help.compare(end, 4, "    ") == 0);
  // Skipping three characters drops the newline and the two spaces of indent, so the part for
  // encode begins "pasteline encode". The final newline is kept.
  return "pasteline " + std::string(help.substr(start + 3, end - start - 3));
}

bool AsksForHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// One command of the table: run gets the arguments after the command's name, and its result
// becomes the exit status of the process.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& arguments);
};

// A command left out for Windows is reported there like any unknown word. Each name also needs its
// line in kHelp, or "--help" after it prints nothing.
constexpr Command kCommands[] = {
    {"encode", RunEncode},   {"decode", RunDecode},
    {"diff", RunDiff},       {"facts", RunFacts},
    {"licence", RunLicence},
#ifndef _WIN32
    {"serve", RunServe},     {"received", RunReceived},
    {"store", RunStore},     {"entitlement", RunEntitlement},
#endif
};

}  // namespace
}  // namespace machinedata::cli

// Looks the first argument up in kCommands and hands the rest to that command. Help that was asked
// for goes to standard output with kExitOk; a missing or unknown command gets the usage on
// standard error with kExitUsage.
int main(int argc, char** argv) {
  using namespace machinedata::cli;
#ifdef _WIN32
  // Windows opens these streams in text mode, which turns \n into \r\n on output, and on input
  // drops the \r again and takes byte 0x1A for the end. The commands read and write exact bytes,
  // so both are switched before any use.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (AsksForHelp(argv[1])) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      // Help is answered here only when it is the sole argument. In a longer command line "--help"
      // is passed on, and the command decides what to make of it.
      if (argc == 3 && AsksForHelp(argv[2])) {
        std::fputs(CommandHelp(command.name).c_str(), stdout);
        return kExitOk;
      }
      // With no further arguments both pointers are equal and the command gets an empty vector.
      return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "pasteline: unknown command or option '%s'\n", argv[1]);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
