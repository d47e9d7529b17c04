// `pasteline serve`: the receiving website, until SIGINT or SIGTERM; and `pasteline received`: the
// store's receipts on the command line.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "business/log_lines.h"
#include "cli/commands.h"
#include "cli/open_store.h"
#include "http/tls_files.h"
#include "issuing/vendor_key.h"
#include "licence/licence_record.h"
#include "line/display_text.h"
#include "render/receipt_json.h"
#include "serve/origin.h"
#include "serve/website.h"
#include "store/receipt_store.h"
#include "store/store_location.h"

namespace machinedata::cli {
namespace {

constexpr char kServeUsage[] =
    "usage: pasteline serve [--listen ADDR:PORT] [--store FILE|postgresql://...]\n"
    "                       [--store-connections N] [--store-timeout SECONDS]\n"
    "                       [--worker-threads N]\n"
    "                       [--tls-cert FILE --tls-key FILE]\n"
    "                       [--max-receipts-per-minute N] [--request-timeout SECONDS]\n"
    "                       [--max-connections N] [--max-connections-per-address N]\n"
    "                       [--head-timeout SECONDS] [--min-body-rate BYTES]\n"
    "                       [--shutdown-grace SECONDS] [--behind-proxy [--public-origin URL]]\n"
    "                       [--max-wrong-passwords-per-minute N]\n"
    "                       [--max-wrong-keys-per-minute N] [--max-wrong-keys-per-address N]\n"
    "                       [--vendor-networks CIDR,...]\n"
    "                       [--licence-key NAME.pem [--licence-product P]\n"
    "                        [--licence-days N] [--licence-tolerance N]]\n";
constexpr char kReceivedUsage[] =
    "usage: pasteline received [--store FILE|postgresql://...] [--json]\n";
// Shared by serve and received, so that both run without --store in the same directory use the
// same file.
constexpr char kDefaultStore[] = "pasteline-received.sqlite";
constexpr char kPasswordVariable[] = "PASTELINE_VENDOR_PASSWORD";
// Counted in characters by CharacterCount, not in bytes: accented letters do not make a short
// password pass.
constexpr int kMinPasswordCharacters = 16;

// The whole text must be a decimal number: strtol stops at the first character it cannot use, so
// "80x" leaves end at the x and fails. A number too large for long comes back as the largest long,
// which is above the bounds used here and so is refused. value is written even when the result is
// false.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// "ADDR:PORT", "[ADDR]:PORT" for IPv6, or ":PORT" for every address.
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:8080"
  // splits into "[::1]" and 8080, and the brackets come off below. Port 0 is accepted and lets the
  // system choose one.
  const std::size_t colon = text.rfind(':');
  long number = 0;
  if (colon == std::string::npos || !ParseNumber(text.substr(colon + 1), 0, 65535, number)) {
    return false;
  }
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) host = "0.0.0.0";
  port = static_cast<int>(number);
  return true;
}

// UTF-8 characters: every byte but the continuation bytes.
int CharacterCount(std::string_view text) {
  int count = 0;
  // Continuation bytes have 10 as their top two bits. An é in UTF-8 is C3 A9: C3 masked with C0
  // gives C0 and counts, A9 gives 80 and does not, so the two bytes make one character.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Decides only whether ReportStart warns about serving without TLS. The test is on the text of the
// address; no name is looked up.
bool IsLoopbackHost(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

// What `pasteline serve` was asked for.
struct ServeRequest {
  serve::WebsiteOptions options;
  std::string store_path = kDefaultStore;
  std::optional<int> store_connections;  // unset: one for each worker thread
  std::chrono::milliseconds store_deadline = store::ReceiptStore::kDefaultDeadline;
  // Left unset when not given, because the default depends on --behind-proxy, which may come later
  // on the command line.
  std::optional<int> per_address;
  // The path of the key file, empty for no key; LoadIssuingKey puts the loaded key into the
  // options.
  std::string licence_key;
};

// The options that set a budget a minute (0: no limit).
constexpr std::pair<const char*, int serve::RouteSettings::*> kBudgets[] = {
    {"--max-receipts-per-minute", &serve::RouteSettings::max_receipts_per_minute},
    {"--max-wrong-passwords-per-minute",
     &serve::RouteSettings::max_site_failed_passwords_per_minute},
    {"--max-wrong-keys-per-minute", &serve::RouteSettings::max_site_wrong_keys_per_minute},
    {"--max-wrong-keys-per-address", &serve::RouteSettings::max_wrong_keys_per_address},
};

// One option with a number for its value; false when the option is unknown or the number is out
// of the option's range.
bool ReadServeNumber(const std::string& option, const std::string& value, ServeRequest& request) {
  http::HttpServerOptions& http = request.options.http;
  serve::RouteSettings& routes = request.options.routes;
  // Writes the target only when the value is a number within the range, so a refused value leaves
  // the earlier setting alone. The literal upper bounds below go no higher than 1000000000, which
  // fits an int.
  const auto take = [&value](long low, long high, int& into) {
    long number = 0;
    if (!ParseNumber(value, low, high, number)) return false;
    into = static_cast<int>(number);
    return true;
  };
  // Each entry pairs an option with a pointer to the setting it fills, so a further budget needs
  // one line in kBudgets and no new branch here.
  for (const auto& [name, budget] : kBudgets) {
    if (option == name) return take(0, 1000000000, routes.*budget);
  }
  int number = 0;
  // Two names for one setting; when both are given, the later one counts.
  if (option == "--request-timeout" || option == "--read-timeout") {
    if (!take(1, 3600, number)) return false;
    http.request_timeout = std::chrono::seconds(number);
    return true;
  }
  if (option == "--shutdown-grace") {
    // Zero is allowed here, for a stop without any grace, while the timeouts start at one second.
    if (!take(0, 3600, number)) return false;
    http.shutdown_grace = std::chrono::seconds(number);
    return true;
  }
  // Like take, but for a setting that must remember whether it was given: the optional is filled
  // only by a good value, so it stays unset otherwise.
  const auto take_given = [&take, &number](long low, long high, std::optional<int>& into) {
    if (!take(low, high, number)) return false;
    into = number;
    return true;
  };
  if (option == "--max-connections-per-address") return take_given(1, 100000, request.per_address);
  if (option == "--store-connections") return take_given(1, 1000, request.store_connections);
  if (option == "--worker-threads") return take(1, 256, http.worker_threads);
  if (option == "--store-timeout") {
    if (!take(1, 3600, number)) return false;
    request.store_deadline = std::chrono::seconds(number);
    return true;
  }
  if (option == "--max-connections") return take(1, 100000, http.connections.total);
  if (option == "--head-timeout") {
    if (!take(1, 3600, number)) return false;
    http.connections.head_timeout = std::chrono::seconds(number);
    return true;
  }
  if (option == "--min-body-rate") {
    return take(1, 1000000000, http.connections.min_body_bytes_per_second);
  }
  // The range starts at 1, which leaves 0 to mean "not given"; ReadServeRequest relies on that
  // when it looks for licence options without a key.
  if (option == "--licence-days") return take(1, 36500, routes.licence.days);
  if (option == "--licence-tolerance") return take(0, kMaxTolerance, routes.licence.tolerance);
  return false;
}

// One option with its value; false when the option is unknown or its value is bad.
bool ReadServeOption(const std::string& option, const std::string& value, ServeRequest& request) {
  http::HttpServerOptions& http = request.options.http;
  if (option == "--listen") return ParseListen(value, http.host, http.port);
  if (option == "--store") {
    request.store_path = value;
  } else if (option == "--tls-cert") {
    http.tls_certificate = value;
  } else if (option == "--tls-key") {
    http.tls_key = value;
  } else if (option == "--licence-key") {
    request.licence_key = value;
  } else if (option == "--public-origin") {
    return serve::ParsePublicOrigin(value, request.options.routes.public_origin);
  } else if (option == "--vendor-networks") {
    return serve::ParseNetworks(value, request.options.routes.vendor_networks);
  } else if (option == "--licence-product") {
    // The record is a scratch one, used only to have SetProduct judge the name. A bad product name
    // thus stops the start of the server and does not wait for the first licence.
    LicenceRecord record;
    request.options.routes.licence.product = value;
    return SetProduct(record, value);
  } else {
    // Whatever is not a text option ends up here, and an unknown name comes back as false just
    // like a bad number, so both give the same "bad option" message.
    return ReadServeNumber(option, value, request);
  }
  return true;
}

// The command line read into the request, and checked as a whole; kExitOk when it is sound.
int ReadServeRequest(const std::vector<std::string>& arguments, ServeRequest& request) {
  serve::WebsiteOptions& options = request.options;
  // Options are taken in pairs, name and value, and a repeated option overwrites its earlier
  // value. Rules that involve two options wait until after the loop, so the order on the command
  // line does not matter.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The one option without a value, so it has to be recognised before the next argument is taken
    // as one.
    if (argument == "--behind-proxy") {
      options.routes.behind_proxy = true;
      continue;
    }
    if (i + 1 >= arguments.size()) {
      std::fprintf(stderr, "pasteline serve: '%s' needs a value or is unknown\n%s",
                   argument.c_str(), kServeUsage);
      return kExitUsage;
    }
    const std::string& value = arguments[++i];
    if (!ReadServeOption(argument, value, request)) {
      std::fprintf(stderr, "pasteline serve: bad option %s %s\n%s", argument.c_str(), value.c_str(),
                   kServeUsage);
      return kExitUsage;
    }
  }
  // Behind a proxy every customer arrives from the proxy's address: only the total limit applies,
  // unless a per-address one is given.
  http::ConnectionLimits& connections = options.http.connections;
  // With --behind-proxy and --max-connections 500 the limit for one address becomes 500 as well;
  // adding --max-connections-per-address 20 makes it 20. Without a proxy the built-in limit stays.
  connections.per_address = request.per_address.value_or(
      options.routes.behind_proxy ? connections.total : connections.per_address);
  if (!options.routes.public_origin.empty() && !options.routes.behind_proxy) {
    std::fprintf(stderr, "pasteline serve: --public-origin goes with --behind-proxy\n%s",
                 kServeUsage);
    return kExitUsage;
  }
  // The two are unequal when exactly one of the files was given; both, or neither for plain HTTP,
  // pass.
  if (options.http.tls_certificate.empty() != options.http.tls_key.empty()) {
    std::fprintf(stderr, "pasteline serve: --tls-cert and --tls-key go together\n%s", kServeUsage);
    return kExitUsage;
  }
  const serve::LicenceSettings& licence = options.routes.licence;
  if (request.licence_key.empty() && (!licence.product.empty() || licence.days != 0)) {
    std::fprintf(stderr, "pasteline serve: the --licence- options need --licence-key\n%s",
                 kServeUsage);
    return kExitUsage;
  }
  return kExitOk;
}

// The issuing key, when one was given; kExitOk when there is none or it loaded.
int LoadIssuingKey(const std::string& path, serve::LicenceSettings& licence) {
  // No key is a valid setup: licence.key stays null, and ReportStart tells the operator that
  // activation is off.
  if (path.empty()) return kExitOk;
  auto key = std::make_shared<SigningKey>();
  bool others_can_read = false;
  const KeyFileError loaded = LoadSigningKey(path, *key, others_can_read);
  if (loaded != KeyFileError::kNone) {
    std::fprintf(stderr, "pasteline serve: --licence-key %s: %s\n", path.c_str(),
                 KeyFileErrorMessage(loaded));
    return kExitUsage;
  }
  // A warning only: the key is used all the same.
  if (others_can_read) {
    std::fprintf(stderr,
                 "pasteline serve: warning: others can read the private key %s; chmod 600 it\n",
                 path.c_str());
  }
  // Set only after the key has loaded, so a non-null key can be relied on to be complete.
  licence.key = std::move(key);
  return kExitOk;
}

// The vendor's password from the environment, when it is set; kExitOk unless it is too short.
int ReadVendorPassword(std::optional<std::string>& vendor_password) {
  const char* password = std::getenv(kPasswordVariable);
  // A variable that is set but empty counts as unset: the optional stays empty, which turns the
  // vendor pages off.
  if (password == nullptr || *password == '\0') return kExitOk;
  vendor_password = password;
  if (CharacterCount(password) >= kMinPasswordCharacters) return kExitOk;
  std::fprintf(stderr,
               "pasteline serve: the vendor password in %s has fewer than %d characters: "
               "choose a longer one\n",
               kPasswordVariable, kMinPasswordCharacters);
  // A short password stops the start; going on with the pages off could pass unnoticed.
  return kExitInvalid;
}

// SIGINT and SIGTERM, to be taken by sigwait: blocked before any thread starts, so that every
// thread inherits the mask. A shell starts background jobs with SIGINT ignored, and an ignored
// signal never reaches sigwait: the default disposition comes back first.
sigset_t BlockStopSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // The mask covers the calling thread and the threads it starts later, so a thread started before
  // this call could still be ended by the signal. The set is returned because sigwait needs the
  // same one.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

// What the operator should know before the first request: warnings, and where it serves.
void ReportStart(const ServeRequest& request, int port) {
  const http::HttpServerOptions& http = request.options.http;
  const serve::RouteSettings& routes = request.options.routes;
  if (!http.tls() && !IsLoopbackHost(http.host)) {
    std::fprintf(stderr,
                 "pasteline serve: warning: listening beyond this machine without TLS: the "
                 "vendor's password and the customers' data would cross the network in the clear "
                 "(use --tls-cert and --tls-key, or a TLS reverse proxy)\n");
  }
  // One of three lines about the vendor pages: off, issuing, or on without issuing. With no
  // password the first is printed even if a key was loaded, since licences are issued from those
  // pages.
  if (!routes.vendor_password) {
    std::fprintf(stderr, "pasteline serve: the vendor pages are off: set %s to turn them on\n",
                 kPasswordVariable);
  } else if (routes.licence.key) {
    std::fprintf(stderr, "pasteline serve: issuing licences with the key %s (key id %u)\n",
                 request.licence_key.c_str(),
                 static_cast<unsigned>(KeyId(routes.licence.key->public_key)));
  } else {
    std::fprintf(stderr,
                 "pasteline serve: licences are not issued: give --licence-key NAME.pem to issue "
                 "them from the vendor pages\n");
  }
  // Told apart from the vendor pages, because activation depends on the key alone and not on the
  // password.
  if (!routes.licence.key) {
    std::fprintf(stderr,
                 "pasteline serve: activation is off: give --licence-key NAME.pem to let customers "
                 "activate with a key on /activate\n");
  }
  const std::string shown_host =
      http.host.find(':') != std::string::npos ? "[" + http.host + "]" : http.host;
  std::printf("pasteline serve: serving %s://%s:%d/ with the store %s\n",
              http.tls() ? "https" : "http", shown_host.c_str(), port,
              store::WithPasswordsHidden(request.store_path).c_str());
  // Standard output is fully buffered when it is a pipe or a file; without the flush a script
  // waiting for this line would not see it while the server runs.
  std::fflush(stdout);
}

// Serves until SIGINT or SIGTERM; the signal's number.
int ServeUntilSignal(serve::Website& website, const sigset_t& stop_signals) {
  // The website serves on a thread of its own because this one blocks in sigwait. The signals must
  // already be blocked by BlockStopSignals, or their default action would end the process before
  // sigwait could take them.
  std::thread serving([&website] { website.Serve(); });
  int received_signal = 0;
  sigwait(&stop_signals, &received_signal);
  // Stop has to come before join: it is what makes Serve return, and join waits for that. After
  // the join no call of Serve is still running when RunServe goes on to close the store.
  website.Stop();
  serving.join();
  return received_signal;
}

}  // namespace

// Checks the cheap things first: options, key, password and TLS files are all settled before the
// store is opened, so a bad one leaves no new store file behind. Each step that fails has printed
// its reason, and its status is returned at once.
int RunServe(const std::vector<std::string>& arguments) {
  ServeRequest request;
  serve::WebsiteOptions& options = request.options;
  if (const int read = ReadServeRequest(arguments, request); read != kExitOk) return read;
  if (const int loaded = LoadIssuingKey(request.licence_key, options.routes.licence);
      loaded != kExitOk) {
    return loaded;
  }
  if (const int read = ReadVendorPassword(options.routes.vendor_password); read != kExitOk) {
    return read;
  }
  // Must stay ahead of opening the store and making the website, since either may start threads,
  // and those need to inherit the blocked signals.
  const sigset_t stop_signals = BlockStopSignals();
  std::string error;
  if (options.http.tls() &&
      !http::CheckTlsFiles(options.http.tls_certificate, options.http.tls_key, error)) {
    std::fprintf(stderr, "pasteline serve: %s\n", error.c_str());
    return kExitInvalid;
  }
  // Unless --store-connections says otherwise, there is one connection for each worker thread, so
  // that workers need not wait for each other's. The value is read only now, after every option
  // has been seen.
  std::unique_ptr<store::ReceiptStore> store = OpenStoreFor(
      "serve", request.store_path, request.store_connections.value_or(options.http.worker_threads),
      request.store_deadline);
  if (!store) return kExitInvalid;
  serve::Website website(options, *store);
  // Binding is a step of its own, before the start message, so an address already in use is
  // reported as an error and the operator is never told that it serves when it does not.
  if (!website.Bind(error)) {
    std::fprintf(stderr, "pasteline serve: %s\n", error.c_str());
    return kExitInvalid;
  }
  ReportStart(request, website.port());
  const int received_signal = ServeUntilSignal(website, stop_signals);
  serve::VendorLog().TellAll();
  // Closes the store now and not at the end of the function, so that the message after it is true
  // when it is printed.
  store.reset();
  std::printf("pasteline serve: stopped (signal %d); the store is closed\n", received_signal);
  return kExitOk;
}

// Reads the whole list first and prints it in one go, so a store that fails while being read
// leaves standard output empty.
int RunReceived(const std::vector<std::string>& arguments) {
  std::string store_path = kDefaultStore;
  bool json = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else if (arguments[i] == "--store" && i + 1 < arguments.size()) {
      store_path = arguments[++i];
    } else {
      std::fputs(kReceivedUsage, stderr);
      return kExitUsage;
    }
  }
  // Listing never creates a store: a mistyped name is an error, not an empty list.
  std::unique_ptr<store::ReceiptStore> store = OpenExistingStoreFor("received", store_path);
  if (!store) return kExitInvalid;
  std::int64_t total = 0;
  std::string error;
  const std::vector<store::Receipt> receipts = store->List({}, 0, INT32_MAX, total, error);
  // The error text tells a failed reading from an empty store, which also gives an empty list but
  // ends with kExitOk.
  if (!error.empty()) {
    std::fprintf(stderr, "pasteline received: the store could not be read: %s\n", error.c_str());
    return kExitInvalid;
  }
  std::string out;
  if (json) {
    out =
        serve::RenderReceiptListJson(receipts, total, 1, static_cast<int>(receipts.size())) + "\n";
  } else {
    for (const store::Receipt& receipt : receipts) {
      // One line for each receipt, with tabs between the fields: id, time, status, reference, then
      // one field for each reading. A receipt with two readings has six fields, one without any
      // has four.
      out += std::to_string(receipt.id) + "\t" + receipt.received_at + "\t" +
             DecodeStatusName(receipt.status) + "\t" + EscapeForDisplay(receipt.reference);
      for (const Reading& reading : receipt.readings) out += "\t" + EscapeForDisplay(reading.line);
      out += "\n";
    }
  }
  return WriteAll(stdout, out) ? kExitOk : kExitInvalid;
}

}  // namespace machinedata::cli
