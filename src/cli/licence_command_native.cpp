// `pasteline licence` in native builds: the vendor's commands (keygen, issue, show) and the check
// against a machine line given or pasted, with OpenSSL's verifier.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/licence_command.h"
#include "issuing/licence_options.h"
#include "issuing/public_key_text.h"
#include "issuing/signature_openssl.h"
#include "issuing/vendor_key.h"
#include "kit/enum_words.h"
#include "licence/today.h"

namespace machinedata::cli::licence {
namespace {

// The machine line of --line, or of a pasted text decoded as the website does; an ambiguous or
// unreadable text is an error, with its readings listed.
bool TakeMachineLine(const std::string* line, const std::string* pasted, std::string& machine_line,
                     std::string& error) {
  // The two tests are equal when both sources are given and when neither is, so one comparison
  // refuses both mistakes. RunIssue passes its positional argument as the pasted text, RunCheck
  // its --text.
  if ((line == nullptr) == (pasted == nullptr)) {
    error = "give the machine's facts once: --line LINE or a pasted text";
    return false;
  }
  if (line != nullptr) {
    machine_line = TextArgument(*line);
    // Every trailing CR and LF goes, so "abc\r\n" and "abc" give the same machine line. A text of
    // nothing but line ends becomes empty and still counts as taken.
    while (!machine_line.empty() && (machine_line.back() == '\n' || machine_line.back() == '\r')) {
      machine_line.pop_back();
    }
    return true;
  }
  // A pasted text is decoded with the default PastedTextOptions; there is no option here for
  // another way of reading it.
  const DecodeResult result = DecodePastedArgument(*pasted, PastedTextOptions{});
  if (result.status == DecodeStatus::kDecoded) {
    machine_line = result.lines.front();
    return true;
  }
  if (result.status == DecodeStatus::kInvalid) {
    error = "the machine's text cannot be read: " + result.error;
    return false;
  }
  // What is neither decoded nor invalid has several readings. Each goes on its own indented line,
  // so that the vendor can copy the right one into --line.
  error = "the machine's text is ambiguous; issue for one of its readings with --line:";
  for (const std::string& reading : result.lines) error += "\n  " + reading;
  return false;
}

// Makes the key pair under the name of --out, which is a stem: "--out shop" gives shop.pem and
// shop.pub. A missing or empty name, or a stray positional argument, ends in the bare usage text,
// before a key is generated.
int RunKeygen(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, 1, {"--out"}, {}, options, error)) return Usage(error);
  const std::string* name = options.Value("--out");
  if (name == nullptr || name->empty() || !options.positional.empty()) return Usage("");
  SigningKey key;
  const KeyFileError result = GenerateKeyFiles(*name, key);
  if (result != KeyFileError::kNone) {
    std::fprintf(stderr, "pasteline licence keygen: %s.pem: %s\n", name->c_str(),
                 KeyFileErrorMessage(result));
    return kExitUsage;
  }
  // The notes go to standard error because standard output carries the public key as C source:
  // redirecting it to a file captures the source alone.
  std::fprintf(stderr, "wrote %s.pem (the private key: keep it secret) and %s.pub; key id %u\n",
               name->c_str(), name->c_str(), static_cast<unsigned>(KeyId(key.public_key)));
  return WriteAll(stdout, PublicKeyAsC(key.public_key)) ? kExitOk : kExitInvalid;
}

// The option's rule that a term has broken, for Usage to show. BuildRecord deals with
// kNoRandomSerial itself and calls this just for the other errors, so the two empty entries are
// there to keep the positions right.
const char* TermErrorUsage(LicenceTermError error) {
  // In the order of LicenceTermError; none for no error, nor for the generator's failure.
  constexpr const char* kUsages[] = {
      "",
      "the product name must be 1 to 32 printable ASCII characters",
      "--expires needs a date YYYY-MM-DD",
      "--features needs numbers from 0 to 31, separated by commas",
      "--tolerance needs a number of groups from 0 to 4",
      "--require needs group names (network_adapter, processor, windows, drive_c) separated by "
      "commas, and format 2",
      "--serial needs a number from 0 to 4294967295",
      "",
  };
  // The table is indexed by the error's value, so a new error needs its text at the same position.
  // One added after kNoRandomSerial must also be named here, as the last one the table has to
  // reach.
  static_assert(CoversUpTo(kUsages, LicenceTermError::kNoRandomSerial));
  return WordOf(kUsages, error);
}

// Keeps an option that was not given (nullopt) apart from one given with an empty value (an empty
// view). The view refers to the string inside the options, which must outlive it.
std::optional<std::string_view> OptionalValue(const Options& options, const char* name) {
  const std::string* value = options.Value(name);
  return value == nullptr ? std::nullopt : std::optional<std::string_view>(*value);
}

// Copies the options into terms without judging them; BuildLicenceRecord does the judging.
// --product is dereferenced unchecked, so the caller must have made sure it was given, as RunIssue
// does. The format version is left for TakeFormatVersion to fill in.
LicenceTerms TermsOf(const Options& options) {
  LicenceTerms terms;
  terms.product = *options.Value("--product");
  terms.expires = OptionalValue(options, "--expires");
  terms.features = OptionalValue(options, "--features").value_or(std::string_view());
  terms.tolerance = OptionalValue(options, "--tolerance");
  terms.serial = OptionalValue(options, "--serial");
  terms.required = OptionalValue(options, "--require").value_or(std::string_view());
  return terms;
}

// The format version of --format: 1 or 2 (the default).
bool TakeFormatVersion(const Options& options, uint8_t& version) {
  const std::string* given = options.Value("--format");
  // The default is set before anything is checked, so version has a value even when the result is
  // false. The value is compared as text: "01" is refused just as "3" is.
  version = kLicenceFormatVersion;
  if (given == nullptr) return true;
  if (*given == "1") version = kLicenceFormatVersion1;
  return *given == "1" || *given == "2";
}

// Tells a failure without the usage text, for cases where the command line was well formed. It
// returns the exit status so that a caller can report and return in one statement.
int IssueFailure(const std::string& message) {
  std::fprintf(stderr, "pasteline licence issue: %s\n", message.c_str());
  return kExitUsage;
}

// The record of the options' terms for the machine's facts: kExitOk, or the exit status of the
// first error. The terms' errors are told before the machine's, though the facts are read first.
int BuildRecord(const Options& options, LicenceRecord& record, std::string& machine_line) {
  std::string line_error;
  // A failure here is only remembered. The terms are built and judged next, and line_error is told
  // once they have passed, so a command line with a bad date and a bad machine text hears about
  // the date.
  const bool have_line = TakeMachineLine(
      options.Value("--line"), options.positional.empty() ? nullptr : &options.positional.front(),
      machine_line, line_error);
  LicenceTerms terms = TermsOf(options);
  if (!TakeFormatVersion(options, terms.format_version)) return Usage("--format needs 1 or 2");
  const LicenceTermError error = BuildLicenceRecord(terms, machine_line, TodayInDays(), record);
  // This is the generator's failure and not the vendor's mistake, so it must be caught before the
  // general case below, which would print the usage with an empty message.
  if (error == LicenceTermError::kNoRandomSerial) {
    return IssueFailure("no random serial number to be had");
  }
  if (error != LicenceTermError::kNone) return Usage(TermErrorUsage(error));
  // Without a machine line the record was built from whatever machine_line held, so it must not
  // reach the signing; returning here drops it.
  if (!have_line) return IssueFailure(line_error);
  // A last day before today gives a licence that never holds: a slip, unless the vendor insists.
  if (record.expires != 0 && record.expires < TodayInDays() && !options.Flag("--past-expiry")) {
    // Reached for a last day strictly before today: a licence that ends today is issued without
    // question. An expires of 0 is not compared at all, since every date would make it look past.
    return IssueFailure("--expires " + std::string(FormatDate(record.expires).chars) +
                        " is already past (today is " + FormatDate(TodayInDays()).chars +
                        "): the licence would never hold; --past-expiry issues it all the same");
  }
  return kExitOk;
}

// Loads the private key, warning when others can read its file; false when it does not load.
bool LoadIssuingKey(const std::string& path, SigningKey& key) {
  bool others_can_read = false;
  const KeyFileError loaded = LoadSigningKey(path, key, others_can_read);
  if (loaded != KeyFileError::kNone) {
    // Called for its message alone; the status it returns is dropped because this function answers
    // with a bool, and RunIssue turns false into kExitUsage.
    IssueFailure(path + ": " + KeyFileErrorMessage(loaded));
    return false;
  }
  if (others_can_read) {
    std::fprintf(stderr,
                 "pasteline licence issue: warning: others can read the private key %s; "
                 "chmod 600 it\n",
                 path.c_str());
  }
  return true;
}

// Works in the order options, record, key, signature, so the private key is not read until the
// terms and the machine's facts have been accepted. Each step prints its own error, and nothing
// reaches standard output unless a licence was signed.
int RunIssue(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, 1,
                    {"--key", "--product", "--expires", "--features", "--tolerance", "--require",
                     "--format", "--serial", "--line"},
                    {"--past-expiry"}, options, error)) {
    return Usage(error);
  }
  const std::string* key_path = options.Value("--key");
  const std::string* product = options.Value("--product");
  // TermsOf relies on this check, because it dereferences the value of --product.
  if (key_path == nullptr || product == nullptr) return Usage("--key and --product are needed");
  if (options.positional.size() > 1) return Usage("one machine text at most");

  LicenceRecord record;
  std::string machine_line;
  const int built = BuildRecord(options, record, machine_line);
  if (built != kExitOk) return built;
  SigningKey key;
  if (!LoadIssuingKey(*key_path, key)) return kExitUsage;
  // An empty text is how a failed signature shows. It ends with kExitInvalid, whereas mistakes in
  // the options or the key file end with kExitUsage.
  const std::string text = IssueLicenceText(record, key);
  if (text.empty()) {
    std::fputs("pasteline licence issue: signing failed\n", stderr);
    return kExitInvalid;
  }
  // The summary goes to standard error so that standard output holds the licence and its newline
  // alone. The serial is read from the record, which has it whether or not --serial was given.
  std::fprintf(stderr, "licence %u for %s, bound to: %s\n", static_cast<unsigned>(record.serial),
               product->c_str(), machine_line.c_str());
  return WriteAll(stdout, text + "\n") ? kExitOk : kExitInvalid;
}

// Gathers the licence, key, date and machine line, then hands CheckLicence the OpenSSL verifier as
// a function; ReportCheck turns the outcome into output and exit status. Bad options and an
// unreadable machine text both end in the usage text, before any check is made.
int RunCheck(const std::vector<std::string>& arguments) {
  Options options;
  PublicKey key;
  int32_t today = 0;
  std::string error;
  if (!TakeCheckOptions(arguments, {"--line", "--text"}, options, key, today, error)) {
    return Usage(error);
  }
  std::string machine_line;
  if (!TakeMachineLine(options.Value("--line"), options.Value("--text"), machine_line, error)) {
    return Usage(error);
  }
  const std::string* product = options.Value("--product");
  return ReportCheck(
      CheckLicence(TextArgument(options.positional.front()), key, VerifyP256SignatureWithOpenSsl,
                   product == nullptr ? std::string() : *product, today, machine_line),
      options.Flag("--json"));
}

// Decodes a licence and prints its fields without needing a key. The closing line says that the
// signature was not checked, so that readable output is not taken for proof. The arguments start
// with the word "show", hence the size of 2 for one licence.
int RunShow(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return Usage("show takes one licence");
  LicenceBytes licence;
  const LicenceTextError error = ReadLicenceText(TextArgument(arguments[1]), licence);
  if (error != LicenceTextError::kNone) {
    std::fprintf(stderr, "pasteline licence show: not a licence: %s\n",
                 LicenceTextErrorMessage(error));
    return kExitInvalid;
  }
  return WriteAll(stdout, RecordText(licence.record) + "signature: not checked\n") ? kExitOk
                                                                                   : kExitInvalid;
}

}  // namespace

// The option names are written here by hand and again in the calls of ParseOptions and
// TakeCheckOptions, so a new option needs both places.
const char kUsage[] =
    "usage: pasteline licence keygen --out NAME\n"
    "       pasteline licence issue --key NAME.pem --product P [--expires YYYY-MM-DD]\n"
    "                         [--features N,N,...] [--tolerance N] [--require GROUP,...]\n"
    "                         [--format 1|2] [--serial N] [--past-expiry]\n"
    "                         (--line LINE | TEXT | -)\n"
    "       pasteline licence check --public-key NAME.pub [--product P] [--json]\n"
    "                         [--today YYYY-MM-DD] (--line LINE | --text TEXT) LICENCE\n"
    "       pasteline licence show LICENCE\n"
    "LICENCE or TEXT \"-\" reads standard input; features are numbers from 0 to 31; groups are\n"
    "network_adapter, processor, windows, drive_c\n";

// The null entry marks the end for code that walks the table, so it must stay last. Every function
// here expects its own command word as arguments[0] and reads its options from index 1.
const Command kCommands[] = {{"check", RunCheck},
                             {"keygen", RunKeygen},
                             {"issue", RunIssue},
                             {"show", RunShow},
                             {nullptr, nullptr}};

}  // namespace machinedata::cli::licence
