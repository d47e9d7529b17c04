// Activations a second and what a large entitlement costs, in one process over loopback HTTP (make
// bench, scripts/bench-activation.sh), on the store given: machines activated from 8 clients on
// one-seat entitlements, and on an entitlement of 100,000 seats whose other seats are held (put
// into the store with SQL); then, with that entitlement full, another customer's paste alone and
// while 16 customers ask it for a seat at once, their connections kept alive as browsers, curl
// and WinHTTP keep them, and again with a new connection for each request; last the race of 16
// machines on an entitlement's one seat, five times, each time exactly one licence. The server
// and its store have the settings `pasteline serve` starts with. Printed figures, not timed
// tests.
//   activation_bench STORE [ACTIVATIONS]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "activation_test_support.h"
#include "business/entitlements.h"
#include "issuing/vendor_key.h"
#include "sample_lines.h"
#include "seeded_seats.h"
#include "serve/website.h"

namespace machinedata::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeSeats = 100000;

// The pasted text of sample machine n, as a Western Windows pastes it.
std::string TextOf(int machine) {
  return ThroughCodePage(EncodedText(testing_support::MachineLine(machine)), 1252);
}

std::string RequestBody(const std::string& key, int machine) {
  return testing_support::ActivationBody(key, TextOf(machine)) + "}";
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "activation bench: %s\n", why.c_str());
  std::exit(1);
}

store::Entitlement NewEntitlement(store::ReceiptStore& store, int seats, std::string& key) {
  EntitlementFields fields;
  fields.product = "Acme";
  fields.seats = std::to_string(seats);
  store::Entitlement created;
  EntitlementError error;
  if (CreateEntitlement(store, store::kFromCommandLine, fields, created, key, error) !=
      EntitlementChange::kDone) {
    Fail(error.text);
  }
  return created;
}

// A client as browsers and curl are: its connection kept alive, and each request sent whole at
// once (without TCP_NODELAY a kept-alive request's body would wait for the head's ACK).
std::unique_ptr<httplib::Client> ClientOf(int port, bool keep_alive) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_read_timeout(60, 0);
  client->set_keep_alive(keep_alive);
  client->set_tcp_nodelay(true);
  return client;
}

struct Answers {
  std::atomic<int> licensed{0};
  std::atomic<int> full{0};
  std::atomic<int> other{0};
};

// Each body posted once, from `clients` threads.
void PostAll(int port, const std::string& path, const std::vector<std::string>& bodies, int clients,
             Answers& answers) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      const std::unique_ptr<httplib::Client> client = ClientOf(port, true);
      for (std::size_t at; (at = next++) < bodies.size();) {
        const httplib::Result answer = client->Post(path, bodies[at], "application/json");
        const int status = answer ? answer->status : 0;
        ++(status == 200 || status == 201 ? answers.licensed
           : status == 409                ? answers.full
                                          : answers.other);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

double ActivationsPerSecond(int port, const std::vector<std::string>& bodies, bool& exact) {
  Answers answers;
  const Clock::time_point start = Clock::now();
  PostAll(port, "/api/activate", bodies, 8, answers);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  exact = exact && answers.licensed == static_cast<int>(bodies.size());
  return static_cast<double>(bodies.size()) / seconds;
}

// The median milliseconds of `count` pastes, one after the other, or of those sent within 10
// seconds; those left unanswered are counted, and taken at the time they failed.
double MedianPasteMs(int port, int count, bool keep_alive, int& unanswered) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  const std::unique_ptr<httplib::Client> client = ClientOf(port, keep_alive);
  std::vector<double> times;
  for (int i = 0; i < count && Clock::now() < end; ++i) {
    const std::string body = TextOf(5000000 + i);
    const Clock::time_point start = Clock::now();
    const httplib::Result answer = client->Post("/api/received", body, "text/plain");
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer || answer->status != 201) ++unanswered;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// 16 customers asking the full entitlement for a seat, over and over, while the pastes are timed.
double PasteMsDuringStorm(int port, const std::string& key, int pastes, bool keep_alive,
                          int& unanswered, Answers& storm) {
  std::atomic<bool> done{false};
  std::vector<std::thread> customers;
  for (int c = 0; c < 16; ++c) {
    customers.emplace_back([&, c] {
      const std::unique_ptr<httplib::Client> client = ClientOf(port, keep_alive);
      const std::string body = RequestBody(key, 3000000 + c);
      while (!done) {
        const httplib::Result answer = client->Post("/api/activate", body, "application/json");
        ++(answer && answer->status == 409 ? storm.full : storm.other);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double median = MedianPasteMs(port, pastes, keep_alive, unanswered);
  done = true;
  for (std::thread& customer : customers) customer.join();
  return median;
}

// 16 machines at once on one seat, five times: the average milliseconds of a round; exact stays
// true while each round gave exactly one licence.
double RaceOnTheLastSeat(store::ReceiptStore& store, int port, bool& exact) {
  double race_ms = 0;
  constexpr int kRounds = 5;
  constexpr int kRacers = 16;
  for (int round = 0; round < kRounds; ++round) {
    std::string key;
    NewEntitlement(store, 1, key);
    std::vector<std::string> racers;
    for (int m = 0; m < kRacers; ++m) racers.push_back(RequestBody(key, 1000000 + round * 100 + m));
    Answers answers;
    const Clock::time_point raced = Clock::now();
    PostAll(port, "/api/activate", racers, kRacers, answers);
    race_ms += std::chrono::duration<double, std::milli>(Clock::now() - raced).count();
    exact = exact && answers.licensed == 1 && answers.full == kRacers - 1;
  }
  return race_ms / kRounds;
}

int Run(const std::string& location, int activations) {
  std::string error;
  // As `pasteline serve` opens it: a store connection for each worker thread.
  std::unique_ptr<store::ReceiptStore> store =
      store::ReceiptStore::Open(location, error, http::HttpServerOptions{}.worker_threads);
  auto key = std::make_shared<SigningKey>();
  if (!store || !MakeSigningKey(*key)) Fail(error);
  WebsiteOptions options;
  options.http.host = "127.0.0.1";
  options.http.port = 0;
  options.routes.max_receipts_per_minute = 0;
  options.routes.max_wrong_keys_per_address = 0;
  options.routes.licence.key = key;
  Website website(std::move(options), *store);
  if (!website.Bind(error)) Fail(error);
  std::thread serving([&website] { website.Serve(); });
  const int port = website.port();

  std::vector<std::string> small;
  for (int m = 0; m < activations; ++m) {
    std::string one;
    NewEntitlement(*store, 1, one);
    small.push_back(RequestBody(one, m));
  }
  std::string large_key;
  const store::Entitlement large = NewEntitlement(*store, kLargeSeats, large_key);
  if (!testing_support::SeedHeldSeats(location, large.id, kLargeSeats - activations, error)) {
    Fail("cannot seed the seats: " + error);
  }
  std::vector<std::string> onto_large;
  for (int m = 0; m < activations; ++m) onto_large.push_back(RequestBody(large_key, 100000 + m));

  bool exact = true;
  const double one_seat = ActivationsPerSecond(port, small, exact);
  std::printf("  %d machines from 8 clients: %.0f activations/s on one-seat entitlements,",
              activations, one_seat);
  std::fflush(stdout);
  const double many_seats = ActivationsPerSecond(port, onto_large, exact);
  std::printf(" %.0f/s on a %d-seat one holding %d to %d (%.2fx slower)\n", many_seats, kLargeSeats,
              kLargeSeats - activations, kLargeSeats, one_seat / many_seats);
  std::fflush(stdout);
  for (const bool keep_alive : {true, false}) {
    int unanswered_alone = 0;
    int unanswered_storm = 0;
    const double alone = MedianPasteMs(port, 100, keep_alive, unanswered_alone);
    Answers storm;
    const double during =
        PasteMsDuringStorm(port, large_key, 100, keep_alive, unanswered_storm, storm);
    std::printf(
        "  a paste while 16 customers ask that full entitlement for a seat (%s): %.1f ms "
        "median, alone %.1f ms (%.2fx); pastes unanswered %d (alone %d); the 16 got %d seat "
        "lists and %d other answers\n",
        keep_alive ? "connections kept alive" : "a new connection a request", during, alone,
        during / alone, unanswered_storm, unanswered_alone, storm.full.load(), storm.other.load());
    std::fflush(stdout);
  }
  const double race_ms = RaceOnTheLastSeat(*store, port, exact);
  website.Stop();
  serving.join();
  std::printf(
      "  the race on the last seat, 16 machines at once: %.1f ms on average of 5; one licence "
      "each time, and every activation licensed: %s\n",
      race_ms, exact ? "yes" : "NO");
  return exact ? 0 : 1;
}

}  // namespace
}  // namespace machinedata::serve

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: activation_bench STORE [ACTIVATIONS]\n", stderr);
    return 2;
  }
  return machinedata::serve::Run(argv[1], argc > 2 ? std::atoi(argv[2]) : 500);
}
