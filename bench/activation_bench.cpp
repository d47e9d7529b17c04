// Activations per second and the race on the last seat, in one process over loopback HTTP (make
// bench, scripts/bench-activation.sh): a website on the store given, an entitlement of many seats
// activated by distinct machines from 8 clients at once, then 16 machines at once on an
// entitlement's one seat, five times, each time exactly one licence. Printed figures, not timed
// tests.
//   activation_bench STORE [ACTIVATIONS]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "activation_test_support.h"
#include "business/entitlements.h"
#include "issuing/vendor_key.h"
#include "sample_lines.h"
#include "serve/website.h"

namespace machinedata::serve {
namespace {

using Clock = std::chrono::steady_clock;

// {"key": ..., "text": ...} for the machine's text, as a Western Windows pastes it.
std::string RequestBody(const std::string& key, int machine) {
  return testing_support::ActivationBody(
             key, ThroughCodePage(EncodedText(testing_support::MachineLine(machine)), 1252)) +
         "}";
}

std::string NewKey(store::ReceiptStore& store, const char* seats) {
  EntitlementFields fields;
  fields.product = "Acme";
  fields.seats = seats;
  store::Entitlement created;
  std::string key;
  EntitlementError error;
  if (CreateEntitlement(store, store::kFromCommandLine, fields, created, key, error) !=
      EntitlementChange::kDone) {
    std::fprintf(stderr, "activation bench: %s\n", error.text.c_str());
    std::exit(1);
  }
  return key;
}

// The machines first to first + count - 1 activated from `clients` threads; how many got a
// licence (201) and how many found every seat held (409).
void ActivateAtOnce(int port, const std::vector<std::string>& bodies, int clients,
                    std::atomic<int>& licensed, std::atomic<int>& full) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      for (std::size_t at; (at = next++) < bodies.size();) {
        const httplib::Result answer = client.Post("/api/activate", bodies[at], "application/json");
        if (answer && answer->status == 201) ++licensed;
        if (answer && answer->status == 409) ++full;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

int Run(const std::string& location, int activations) {
  std::string error;
  std::unique_ptr<store::ReceiptStore> store = store::ReceiptStore::Open(location, error, 8);
  auto key = std::make_shared<SigningKey>();
  if (!store || !MakeSigningKey(*key)) {
    std::fprintf(stderr, "activation bench: %s\n", error.c_str());
    return 1;
  }
  WebsiteOptions options;
  options.http.host = "127.0.0.1";
  options.http.port = 0;
  // Every machine comes from this one address: no budget a minute.
  options.routes.max_receipts_per_minute = 0;
  options.routes.max_wrong_keys_per_address = 0;
  options.routes.licence.key = key;
  Website website(std::move(options), *store);
  if (!website.Bind(error)) return 1;
  std::thread serving([&website] { website.Serve(); });

  std::vector<std::string> bodies;
  const std::string many = NewKey(*store, "100000");
  for (int m = 0; m < activations; ++m) bodies.push_back(RequestBody(many, m));
  std::atomic<int> licensed{0};
  std::atomic<int> full{0};
  const Clock::time_point start = Clock::now();
  ActivateAtOnce(website.port(), bodies, 8, licensed, full);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bool exact = licensed == activations;

  double race_ms = 0;
  constexpr int kRounds = 5;
  constexpr int kRacers = 16;
  for (int round = 0; round < kRounds; ++round) {
    const std::string one = NewKey(*store, "1");
    std::vector<std::string> racers;
    for (int m = 0; m < kRacers; ++m) racers.push_back(RequestBody(one, 1000000 + round * 100 + m));
    std::atomic<int> got{0};
    std::atomic<int> refused{0};
    const Clock::time_point raced = Clock::now();
    ActivateAtOnce(website.port(), racers, kRacers, got, refused);
    race_ms += std::chrono::duration<double, std::milli>(Clock::now() - raced).count();
    exact = exact && got == 1 && refused == kRacers - 1;
  }
  website.Stop();
  serving.join();
  std::printf(
      "activation: %.0f activations/s (%d machines, 8 clients); the race on the last seat, %d "
      "machines at once: %.1f ms on average of %d, one licence each time: %s\n",
      activations / seconds, activations, kRacers, race_ms / kRounds, kRounds,
      exact ? "yes" : "NO");
  return exact ? 0 : 1;
}

}  // namespace
}  // namespace machinedata::serve

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: activation_bench STORE [ACTIVATIONS]\n", stderr);
    return 2;
  }
  return machinedata::serve::Run(argv[1], argc > 2 ? std::atoi(argv[2]) : 2000);
}
