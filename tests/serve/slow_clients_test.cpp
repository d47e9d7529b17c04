// Clients that drip: a thousand and more connections from twenty addresses, each sending its head
// a line at a time, its body a byte at a time or its TLS handshake a byte at a time, and opening a
// new connection whenever the server closes one. Throughout, a fresh client is answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serve_process.h"
#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

constexpr int kAddresses = 20;
constexpr int kPerAddress = 64;  // the server's default limit for one address
constexpr auto kDripInterval = std::chrono::milliseconds(2000);
constexpr int kProbes = 24;  // fresh clients, one every half second while the drip goes on

enum class Drip { kHeadLines, kBodyBytes, kHandshakeBytes };

// What a dripping connection sends first, and then a piece at a time.
std::string FirstPiece(Drip drip) {
  switch (drip) {
    case Drip::kHeadLines:
      return "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    case Drip::kBodyBytes:
      return "POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
             "Content-Length: 60000\r\n\r\n";
    case Drip::kHandshakeBytes:
      return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  }
  return {};
}

std::string NextPiece(Drip drip) { return drip == Drip::kHeadLines ? "X-Drip: 1\r\n" : "a"; }

// Connections from 127.0.0.(10+i), i < kAddresses, each kPerAddress of them, half dripping one
// way and half the other; a connection the server closed is opened again at the next drip.
class Drippers {
 public:
  Drippers(int port, Drip first, Drip second) : port_(port) {
    for (int address = 0; address < kAddresses; ++address) {
      for (int i = 0; i < kPerAddress; ++i) {
        slots_.push_back({"127.0.0." + std::to_string(10 + address), i % 2 ? second : first, -1});
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Drippers() {
    stop_ = true;
    thread_.join();
    for (Slot& slot : slots_) {
      if (slot.fd >= 0) close(slot.fd);
    }
  }
  int rounds() const { return rounds_; }
  int opened() const { return opened_; }

 private:
  struct Slot {
    std::string source;
    Drip drip;
    int fd;
  };

  int Connect(const std::string& source) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port_));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
  }

  // Sends the piece; false when the server has closed the connection.
  static bool Send(int fd, const std::string& piece) {
    char unread[512];
    if (recv(fd, unread, sizeof unread, MSG_DONTWAIT) == 0) return false;
    return send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
  }

  void Run() {
    while (!stop_) {
      for (Slot& slot : slots_) {
        if (slot.fd >= 0 && Send(slot.fd, NextPiece(slot.drip))) continue;
        if (slot.fd >= 0) close(slot.fd);
        slot.fd = Connect(slot.source);
        if (slot.fd >= 0 && Send(slot.fd, FirstPiece(slot.drip))) ++opened_;
      }
      ++rounds_;
      for (auto waited = std::chrono::milliseconds(0); waited < kDripInterval && !stop_;
           waited += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  const int port_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

class SlowClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some 1,300 sockets of the drippers' and the probes' own.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::ofstream(paste_) << PastedText(kOtherLine);
  }

  // The status of a fresh client's request, from 127.0.0.250, by curl; its time in `slowest`.
  std::string Probe(const std::string& url, const std::string& extra, double& slowest) {
    const ToolRun run = RunCommand(
        "curl -sSk --interface 127.0.0.250 --max-time 8 -o /dev/null "
        "-w '%{http_code} %{time_total}' " +
        extra + " '" + url + "' 2>&1");
    const std::size_t blank = run.output.find(' ');
    if (run.status != 0 || blank == std::string::npos) return "(no answer: " + run.output + ")";
    slowest = std::max(slowest, std::atof(run.output.c_str() + blank + 1));
    return run.output.substr(0, blank);
  }

  // While the drippers hold the server, every probe's health check and paste get 200.
  void ProbeThroughout(ServeProcess& server, const std::string& base, Drip first, Drip second) {
    Drippers drippers(server.port(), first, second);
    while (drippers.rounds() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double slowest = 0;
    for (int probe = 0; probe < kProbes; ++probe) {
      EXPECT_EQ(Probe(base + "healthz", "", slowest), "200") << "probe " << probe;
      EXPECT_EQ(Probe(base + "api/decode",
                      "-H 'Content-Type: text/plain' --data-binary @'" + paste_ + "'", slowest),
                "200")
          << "probe " << probe;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GE(drippers.opened(), kAddresses * kPerAddress) << "the drip never held the table";
    std::cout << "connections opened by the drippers: " << drippers.opened()
              << ", slowest fresh answer: " << slowest << " s\n";
  }

  TemporaryFolder folder_;
  std::string store_ = folder_.path() + "/received.sqlite";
  std::string paste_ = folder_.path() + "/paste.txt";
};

TEST_F(SlowClientsTest, DrippingHeadsAndBodiesLockNoOneOut) {
  ServeProcess server({"--listen", "127.0.0.1:0", "--store", store_});
  ASSERT_GT(server.port(), 0) << server.first_line();
  ProbeThroughout(server, "http://127.0.0.1:" + std::to_string(server.port()) + "/",
                  Drip::kHeadLines, Drip::kBodyBytes);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

TEST_F(SlowClientsTest, DrippingTlsHandshakesLockNoOneOut) {
  const std::string certificate = folder_.path() + "/cert.pem";
  const std::string key = folder_.path() + "/key.pem";
  ASSERT_NO_FATAL_FAILURE(
      MakeTestCertificate(folder_.path(), "ec -pkeyopt ec_paramgen_curve:P-256"));
  ServeProcess server(
      {"--listen", "127.0.0.1:0", "--store", store_, "--tls-cert", certificate, "--tls-key", key});
  ASSERT_GT(server.port(), 0) << server.first_line();
  ProbeThroughout(server, "https://127.0.0.1:" + std::to_string(server.port()) + "/",
                  Drip::kHandshakeBytes, Drip::kHandshakeBytes);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

}  // namespace
}  // namespace machinedata::serve
