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

#include "cli/commands.h"
#include "licence/licence_record.h"
#include "licence/vendor_key.h"
#include "line/display_text.h"
#include "serve/json_answers.h"
#include "serve/website.h"
#include "store/receipt_store.h"

namespace machinedata::cli {
namespace {

constexpr char kServeUsage[] =
    "usage: pasteline serve [--listen ADDR:PORT] [--store FILE|postgresql://...]\n"
    "                       [--store-connections N] [--tls-cert FILE --tls-key FILE]\n"
    "                       [--max-receipts-per-minute N] [--request-timeout SECONDS]\n"
    "                       [--max-connections N] [--max-connections-per-address N]\n"
    "                       [--shutdown-grace SECONDS] [--behind-proxy]\n"
    "                       [--licence-key NAME.pem [--licence-product P]\n"
    "                        [--licence-days N] [--licence-tolerance N]]\n";
constexpr char kReceivedUsage[] =
    "usage: pasteline received [--store FILE|postgresql://...] [--json]\n";
constexpr char kDefaultStore[] = "pasteline-received.sqlite";
constexpr char kPasswordVariable[] = "PASTELINE_VENDOR_PASSWORD";
constexpr int kMinPasswordCharacters = 16;

bool ParseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// "ADDR:PORT", "[ADDR]:PORT" for IPv6, or ":PORT" for every address.
bool ParseListen(const std::string& text, std::string& host, int& port) {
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
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

bool IsLoopbackHost(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

}  // namespace

int RunServe(const std::vector<std::string>& arguments) {
  serve::WebsiteOptions options;
  std::string store_path = kDefaultStore;
  int store_connections = store::ReceiptStore::kDefaultConnections;
  std::optional<int> per_address;
  std::string licence_key;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    long number = 0;
    if (argument == "--behind-proxy") {
      options.behind_proxy = true;
      continue;
    }
    if (!has_value) {
      std::fprintf(stderr, "pasteline serve: '%s' needs a value or is unknown\n%s",
                   argument.c_str(), kServeUsage);
      return kExitUsage;
    }
    const std::string& value = arguments[++i];
    bool ok = true;
    if (argument == "--listen") {
      ok = ParseListen(value, options.host, options.port);
    } else if (argument == "--store") {
      store_path = value;
    } else if (argument == "--store-connections") {
      ok = ParseNumber(value, 1, 1000, number);
      store_connections = static_cast<int>(number);
    } else if (argument == "--tls-cert") {
      options.tls_certificate = value;
    } else if (argument == "--tls-key") {
      options.tls_key = value;
    } else if (argument == "--max-receipts-per-minute") {
      ok = ParseNumber(value, 0, 1000000000, number);
      options.max_receipts_per_minute = static_cast<int>(number);
    } else if (argument == "--request-timeout" || argument == "--read-timeout") {
      ok = ParseNumber(value, 1, 3600, number);
      options.request_timeout = std::chrono::seconds(number);
    } else if (argument == "--max-connections") {
      ok = ParseNumber(value, 1, 100000, number);
      options.max_connections = static_cast<int>(number);
    } else if (argument == "--max-connections-per-address") {
      ok = ParseNumber(value, 1, 100000, number);
      per_address = static_cast<int>(number);
    } else if (argument == "--licence-key") {
      licence_key = value;
    } else if (argument == "--licence-product") {
      LicenceRecord record;
      ok = SetProduct(record, value);
      options.licence.product = value;
    } else if (argument == "--licence-days") {
      ok = ParseNumber(value, 1, 36500, number);
      options.licence.days = static_cast<int>(number);
    } else if (argument == "--licence-tolerance") {
      ok = ParseNumber(value, 0, kMaxTolerance, number);
      options.licence.tolerance = static_cast<int>(number);
    } else if (argument == "--shutdown-grace") {
      ok = ParseNumber(value, 0, 3600, number);
      options.shutdown_grace = std::chrono::seconds(number);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "pasteline serve: bad option %s %s\n%s", argument.c_str(), value.c_str(),
                   kServeUsage);
      return kExitUsage;
    }
  }
  // Behind a proxy every customer arrives from the proxy's address: only the total limit applies,
  // unless a per-address one is given.
  options.max_connections_per_address = per_address.value_or(
      options.behind_proxy ? options.max_connections : options.max_connections_per_address);
  if (options.tls_certificate.empty() != options.tls_key.empty()) {
    std::fprintf(stderr, "pasteline serve: --tls-cert and --tls-key go together\n%s", kServeUsage);
    return kExitUsage;
  }
  if (licence_key.empty() && (!options.licence.product.empty() || options.licence.days != 0)) {
    std::fprintf(stderr, "pasteline serve: the --licence- options need --licence-key\n%s",
                 kServeUsage);
    return kExitUsage;
  }
  if (!licence_key.empty()) {
    auto key = std::make_shared<SigningKey>();
    bool others_can_read = false;
    const KeyFileError loaded = LoadSigningKey(licence_key, *key, others_can_read);
    if (loaded != KeyFileError::kNone) {
      std::fprintf(stderr, "pasteline serve: --licence-key %s: %s\n", licence_key.c_str(),
                   KeyFileErrorMessage(loaded));
      return kExitUsage;
    }
    if (others_can_read) {
      std::fprintf(stderr,
                   "pasteline serve: warning: others can read the private key %s; chmod 600 it\n",
                   licence_key.c_str());
    }
    options.licence.key = std::move(key);
  }
  if (const char* password = std::getenv(kPasswordVariable); password != nullptr && *password) {
    options.vendor_password = password;
    if (CharacterCount(password) < kMinPasswordCharacters) {
      std::fprintf(stderr,
                   "pasteline serve: the vendor password in %s has fewer than %d characters: "
                   "choose a longer one\n",
                   kPasswordVariable, kMinPasswordCharacters);
      return kExitInvalid;
    }
  }

  // SIGINT and SIGTERM are taken by sigwait below: blocked here, before any thread starts, so that
  // every thread inherits the mask. A shell starts background jobs with SIGINT ignored, and an
  // ignored signal never reaches sigwait: the default disposition comes back first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string error;
  if (!serve::CheckTlsFiles(options, error)) {
    std::fprintf(stderr, "pasteline serve: %s\n", error.c_str());
    return kExitInvalid;
  }
  std::unique_ptr<store::ReceiptStore> store =
      store::ReceiptStore::Open(store_path, error, store_connections);
  if (!store) {
    std::fprintf(stderr, "pasteline serve: %s\n", error.c_str());
    return kExitInvalid;
  }
  const bool tls = !options.tls_certificate.empty();
  const bool vendor = options.vendor_password.has_value();
  const std::shared_ptr<const SigningKey> issuing_key = options.licence.key;
  const std::string host = options.host;
  serve::Website website(std::move(options), *store);
  if (!website.Bind(error)) {
    std::fprintf(stderr, "pasteline serve: %s\n", error.c_str());
    return kExitInvalid;
  }
  if (!tls && !IsLoopbackHost(host)) {
    std::fprintf(stderr,
                 "pasteline serve: warning: listening beyond this machine without TLS: the "
                 "vendor's password and the customers' data would cross the network in the clear "
                 "(use --tls-cert and --tls-key, or a TLS reverse proxy)\n");
  }
  if (!vendor) {
    std::fprintf(stderr, "pasteline serve: the vendor pages are off: set %s to turn them on\n",
                 kPasswordVariable);
  }
  if (vendor && issuing_key) {
    std::fprintf(stderr, "pasteline serve: issuing licences with the key %s (key id %u)\n",
                 licence_key.c_str(), static_cast<unsigned>(KeyId(issuing_key->public_key)));
  } else if (vendor) {
    std::fprintf(stderr,
                 "pasteline serve: licences are not issued: give --licence-key NAME.pem to issue "
                 "them from the vendor pages\n");
  }
  const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::printf("pasteline serve: serving %s://%s:%d/ with the store %s\n", tls ? "https" : "http",
              shown_host.c_str(), website.port(), store_path.c_str());
  std::fflush(stdout);

  std::thread serving([&website] { website.Serve(); });
  int received_signal = 0;
  sigwait(&stop_signals, &received_signal);
  website.Stop();
  serving.join();
  store.reset();
  std::printf("pasteline serve: stopped (signal %d); the store is closed\n", received_signal);
  return kExitOk;
}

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
  if (!store::ReceiptStore::IsDatabaseAddress(store_path) &&
      access(store_path.c_str(), F_OK) != 0) {
    std::fprintf(stderr, "pasteline received: there is no store %s\n", store_path.c_str());
    return kExitInvalid;
  }
  std::string error;
  std::unique_ptr<store::ReceiptStore> store = store::ReceiptStore::Open(store_path, error, 1);
  if (!store) {
    std::fprintf(stderr, "pasteline received: %s\n", error.c_str());
    return kExitInvalid;
  }
  std::int64_t total = 0;
  const std::vector<store::Receipt> receipts = store->List({}, 0, INT32_MAX, total);
  std::string out;
  if (json) {
    out = serve::ReceiptListJson(receipts, total, 1, static_cast<int>(receipts.size())) + "\n";
  } else {
    for (const store::Receipt& receipt : receipts) {
      out += std::to_string(receipt.id) + "\t" + receipt.received_at + "\t" +
             DecodeStatusName(receipt.status) + "\t" + EscapeForDisplay(receipt.reference);
      for (const Reading& reading : receipt.readings) out += "\t" + EscapeForDisplay(reading.line);
      out += "\n";
    }
  }
  return WriteAll(stdout, out) ? kExitOk : kExitInvalid;
}

}  // namespace machinedata::cli
