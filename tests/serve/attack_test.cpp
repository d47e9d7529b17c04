// Hostile traffic against `pasteline serve` on loopback, each attack bounded in size and time: huge
// bodies and heads, many ranges, slow clients from several addresses, a second server on the port,
// TLS downgrades, a stop while clients are slow, and a large form.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "case_tables.h"
#include "serve_process.h"
#include "serve_test_support.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;

constexpr long kMaxGrowthKb = 16 * 1024;

// A connection to the port from the source address (any 127.x.y.z), with a receive timeout.
int ConnectFrom(int port, const char* source, int timeout_seconds = 5) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{timeout_seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends as much of the data as the server takes; the bytes sent.
std::size_t SendWhileTaken(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

// Everything the server sends until it closes or the receive timeout passes.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[16384];
  ssize_t got;
  while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0) text.append(chunk, got);
  return text;
}

// One request on its own connection; the whole answer.
std::string Exchange(int port, const std::string& request, const char* source = "127.0.0.1") {
  const int fd = ConnectFrom(port, source);
  if (fd < 0) return "(no connection)";
  SendWhileTaken(fd, request);
  std::string answer = ReadAll(fd);
  close(fd);
  return answer;
}

class AttackTest : public ::testing::Test {
 protected:
  ServeProcess Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--listen", "127.0.0.1:0", "--store", store_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return ServeProcess(arguments);
  }
  TemporaryFolder folder_;
  std::string store_ = folder_.path() + "/received.sqlite";
};

// Bodies of 40 MB, chunked or of a stated length, on methods with no route: refused on the head,
// the connection closed, nothing held.
TEST_F(AttackTest, HugeBodiesOnAnyMethodAreNotRead) {
  ServeProcess server = Start();
  ASSERT_GT(server.port(), 0) << server.first_line();
  const long before = MemoryKb(server.pid(), "VmRSS");
  const std::string megabyte(1 << 20, 'x');
  const testing_support::TextCase attacks[] = {
      {"DELETE / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411"},
      {"PRI / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411"},
      {"DELETE / HTTP/1.1\r\nHost: x\r\nContent-Length: 41943040\r\n\r\n", "HTTP/1.1 413"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 41943040\r\n\r\n", "HTTP/1.1 413"},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.given);
    const int fd = ConnectFrom(server.port(), "127.0.0.1");
    ASSERT_GE(fd, 0);
    SendWhileTaken(fd, attack.given);
    const bool chunked = std::string(attack.given).find("chunked") != std::string::npos;
    std::size_t sent = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string piece = chunked ? "100000\r\n" + megabyte + "\r\n" : megabyte;
      const std::size_t n = SendWhileTaken(fd, piece);
      sent += n;
      if (n < piece.size()) break;
    }
    const std::string answer = ReadAll(fd);
    close(fd);
    EXPECT_EQ(answer.rfind(attack.expected, 0), 0u) << answer.substr(0, 200);
    EXPECT_LT(sent, 40u << 20) << "the server read the whole body";
  }
  const long peak = MemoryKb(server.pid(), "VmHWM");
  EXPECT_LT(peak - before, kMaxGrowthKb) << "RSS " << before << " kB, peak " << peak << " kB";
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// A head of 100,000 header fields (some 100 MB) is cut off at its limit; a head at the limit is
// answered, one byte over it is refused with 431.
TEST_F(AttackTest, HugeHeadsAreRefusedAtTheirLimit) {
  ServeProcess server = Start();
  ASSERT_GT(server.port(), 0) << server.first_line();
  const long before = MemoryKb(server.pid(), "VmRSS");
  const int fd = ConnectFrom(server.port(), "127.0.0.1");
  ASSERT_GE(fd, 0);
  SendWhileTaken(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\n");
  const std::string field = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  std::size_t sent = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::size_t n = SendWhileTaken(fd, field);
    sent += n;
    if (n < field.size()) break;
  }
  const std::string answer = ReadAll(fd);
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << answer.substr(0, 200);
  EXPECT_LT(sent, 8u << 20);
  const long peak = MemoryKb(server.pid(), "VmHWM");
  EXPECT_LT(peak - before, kMaxGrowthKb) << "RSS " << before << " kB, peak " << peak << " kB";

  // "GET /healthz HTTP/1.1\r\n" (23) + "Host: x\r\n" (9) + "Connection: close\r\n" (19) + the
  // filler field + "\r\n" (2).
  const auto head_of = [](std::size_t bytes) {
    const std::size_t value = bytes - 23 - 9 - 19 - 2 - std::string("X-Filler: \r\n").size();
    return "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Filler: " +
           std::string(value, 'f') + "\r\n\r\n";
  };
  ASSERT_EQ(head_of(http::kMaxHeadBytes).size(), http::kMaxHeadBytes);
  EXPECT_EQ(Exchange(server.port(), head_of(http::kMaxHeadBytes)).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(Exchange(server.port(), head_of(http::kMaxHeadBytes + 1)).rfind("HTTP/1.1 431", 0), 0u);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// Thousands of ranges get the whole file once, never a multipart answer larger than the file.
// Heads that a proxy in front could read otherwise than the server: refused with 400 (414 for
// too many query parameters) and the connection closed, whatever the route; the same requests
// written soundly are answered.
TEST_F(AttackTest, AmbiguousHeadsAreRefusedAndClosed) {
  ServeProcess server = Start();
  ASSERT_GT(server.port(), 0) << server.first_line();
  // The query's first n parameters.
  const auto parameters_of = [](int n) {
    std::string query = "a0=1";
    for (int i = 1; i < n; ++i) query += "&a" + std::to_string(i) + "=1";
    return query;
  };
  const std::string parameters = parameters_of(700);
  const struct {
    std::string head;
    const char* status;
  } cases[] = {
      {"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200"},
      {"GET /healthz HTTP/1.0\r\n\r\n", "HTTP/1.1 200"},
      {"GET /healthz?a=1&b=2 HTTP/1.1\r\nHost: x\r\nX-A: b\tc\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
       "Content-Length: 0\r\nContent-Length: 40\r\n\r\n",
       "HTTP/1.1 400"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n 5\r\n\r\n", "HTTP/1.1 400"},
      {"GET /healthz HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400"},
      {"GET /healthz HTTP/1.1\r\nHost: x\r\nX-A: b\rc\r\n\r\n", "HTTP/1.1 400"},
      {std::string("GET /healthz HTTP/1.1\r\nHost: x\r\nX\0A: b\r\n\r\n", 43), "HTTP/1.1 400"},
      {"GET /healthz HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"GET /healthz%00.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"GET /healthz?" + parameters + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      // The limit, 64 parameters, is taken; one more is not.
      {"GET /healthz?" + parameters_of(64) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200"},
      {"GET /healthz?" + parameters_of(65) + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      {"GET /healthz?" + std::string(8000, '&') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
  };
  for (const auto& attack : cases) {
    SCOPED_TRACE(attack.head.substr(0, 120));
    const int fd = ConnectFrom(server.port(), "127.0.0.1");
    ASSERT_GE(fd, 0);
    SendWhileTaken(fd, attack.head);
    const std::string answer = ReadAll(fd);  // until the server closes, or 5 s of silence
    close(fd);
    EXPECT_EQ(answer.rfind(attack.status, 0), 0u) << answer.substr(0, 200);
    if (std::string(attack.status) != "HTTP/1.1 200") {
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer.substr(0, 300);
    }
  }
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// Behind a proxy the client's address is the last one X-Forwarded-For gives: a value that the
// HTTP library would read only in part, cut at a NUL or continued on a folded line, is refused
// with 400 rather than read as the part it kept. Any field holding a NUL or folded is refused the
// same way; the line ends and blanks HTTP allows are not.
TEST_F(AttackTest, ForwardedForIsReadWholeOrRefused) {
  using namespace std::string_literals;
  ServeProcess server = Start({"--behind-proxy"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  const struct {
    std::string fields;  // between the request's own fields and the empty line
    const char* status;
  } cases[] = {
      {"X-Forwarded-For: 198.51.100.7\r\n", "HTTP/1.1 200"},
      {"X-Forwarded-For:\t203.0.113.5, 198.51.100.7 \r\nX-Forwarded-For: 198.51.100.8\r\n",
       "HTTP/1.1 200"},
      {"X-Empty:\r\nX-Blank:   \r\nX-Forwarded-For:198.51.100.7\r\n", "HTTP/1.1 200"},
      {"X-Forwarded-For: 198.51.100.7\n", "HTTP/1.1 200"},
      {"X-Forwarded-For: 198.51.100.7\0, 203.0.113.5\r\n"s, "HTTP/1.1 400"},
      {"X-Forwarded-For: 198.51.100.7\0\r\n"s, "HTTP/1.1 400"},
      {"X-Forwarded-For: \0"
       "198.51.100.7\r\n"s,
       "HTTP/1.1 400"},
      {"X-Forwarded-For:\0\r\n"s, "HTTP/1.1 400"},
      {"X-Forwarded-For: 198.51.100.7\0x\nAccept: */*\n"s, "HTTP/1.1 400"},
      {"X-Forwarded-For: 203.0.113.5\r\n 198.51.100.7\r\n", "HTTP/1.1 400"},
      {"X-Forwarded-For: 203.0.113.5,\r\n\t198.51.100.7\r\nAccept: */*\r\n", "HTTP/1.1 400"},
      {"X-Forwarded-For: 198.51.100.7\x01\r\n", "HTTP/1.1 400"},
      {"X-Forwarded-For: 198.51.100.7\x7f\r\n", "HTTP/1.1 400"},
      {"User-Agent: a\0b\r\nX-Forwarded-For: 198.51.100.7\r\n"s, "HTTP/1.1 400"},
      {"X-Forwarded-For: 198.51.100.7\r\nUser-Agent: a\r\n b\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string answer = Exchange(server.port(), request + c.fields + "\r\n");
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
  }
  // The second request on a kept connection is read the same way.
  const std::string first =
      "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.5\r\n\r\n";
  for (const auto& [fields, status] :
       {std::pair("X-Forwarded-For: 198.51.100.7\r\n"s, "HTTP/1.1 200"),
        std::pair("X-Forwarded-For: 198.51.100.7\0, 203.0.113.5\r\n"s, "HTTP/1.1 400")}) {
    const std::string answers = Exchange(server.port(), first + request + fields + "\r\n");
    EXPECT_EQ(answers.rfind("HTTP/1.1 200", 0), 0u) << answers.substr(0, 200);
    const std::size_t second = answers.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_EQ(answers.compare(second, std::strlen(status), status), 0) << answers.substr(second);
  }
  // A head of many fields that arrives in pieces, while the library's buffer grows, is read whole.
  std::string many_fields;
  for (int i = 0; i < 250; ++i) many_fields += "X-Field-" + std::to_string(i) + ": value\r\n";
  const std::string long_head = request + many_fields + "X-Forwarded-For: 198.51.100.7\r\n\r\n";
  const int fd = ConnectFrom(server.port(), "127.0.0.1");
  ASSERT_GE(fd, 0);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (std::size_t at = 0; at < long_head.size(); at += 700) {
    ASSERT_EQ(SendWhileTaken(fd, long_head.substr(at, 700)),
              std::min<std::size_t>(700, long_head.size() - at));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string long_answer = ReadAll(fd);
  close(fd);
  EXPECT_EQ(long_answer.rfind("HTTP/1.1 200", 0), 0u) << long_answer.substr(0, 200);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

TEST_F(AttackTest, RangesAreIgnored) {
  ServeProcess server = Start();
  ASSERT_GT(server.port(), 0) << server.first_line();
  const long before = MemoryKb(server.pid(), "VmRSS");
  std::string ranges = "bytes=";
  for (int i = 0; i < 4000; ++i) ranges += "-,";
  const std::string request =
      "GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + ranges + "\r\n\r\n";
  const std::string plain =
      Exchange(server.port(), "GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(plain.rfind("HTTP/1.1 200", 0), 0u);
  std::vector<std::thread> clients;
  std::vector<std::string> answers(16);
  for (std::string& answer : answers) {
    clients.emplace_back([&] { answer = Exchange(server.port(), request); });
  }
  for (std::thread& client : clients) client.join();
  for (const std::string& answer : answers) {
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 100);
    EXPECT_EQ(answer.size(), plain.size());
  }
  const long peak = MemoryKb(server.pid(), "VmHWM");
  EXPECT_LT(peak - before, kMaxGrowthKb) << "RSS " << before << " kB, peak " << peak << " kB";
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// The server has not closed the connection: nothing to read yet, and no end of stream.
bool StillOpen(int fd) {
  char byte = 0;
  const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// 300 connections from three addresses, each sending a header line every 2.5 s: a normal
// request from a fourth address is answered while every slow one is still open, that is before
// any of them was let go (were they holding the workers, the answer would come only once the
// server closed them).
TEST_F(AttackTest, SlowClientsFromSeveralAddressesHoldNoWorker) {
  ServeProcess server = Start(
      {"--max-connections-per-address", "100", "--request-timeout", "30", "--head-timeout", "30"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  std::vector<int> slow;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 100; ++i) {
      const int fd = ConnectFrom(server.port(), source);
      ASSERT_GE(fd, 0) << source << " " << i;
      SendWhileTaken(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\n");
      slow.push_back(fd);
    }
  }
  for (int round = 0; round < 2; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (int fd : slow) SendWhileTaken(fd, "X-Slow: 1\r\n");
    const std::string answer =
        Exchange(server.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                 "127.0.0.5");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(std::count_if(slow.begin(), slow.end(), StillOpen), 300) << "round " << round;
  }
  for (int fd : slow) close(fd);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

TEST_F(AttackTest, ConnectionLimitsAtTheirBoundaries) {
  ServeProcess server = Start({"--max-connections", "6", "--max-connections-per-address", "4"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  const std::string healthz = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  // An open connection that is answered, or one closed unanswered.
  const auto answered = [&](int fd) {
    SendWhileTaken(fd, healthz);
    char buffer[16] = {};
    return recv(fd, buffer, sizeof buffer - 1, 0) > 0 &&
           std::string(buffer).rfind("HTTP/1.1 200", 0) == 0;
  };
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(ConnectFrom(server.port(), "127.0.0.2"));
    ASSERT_GE(held.back(), 0);
    EXPECT_TRUE(answered(held.back())) << "connection " << i + 1 << " of 4 from one address";
  }
  const int fifth = ConnectFrom(server.port(), "127.0.0.2");
  EXPECT_FALSE(fifth >= 0 && answered(fifth)) << "the fifth from one address";
  if (fifth >= 0) close(fifth);
  for (int i = 0; i < 2; ++i) {
    held.push_back(ConnectFrom(server.port(), "127.0.0.3"));
    ASSERT_GE(held.back(), 0);
    EXPECT_TRUE(answered(held.back())) << "connection " << i + 5 << " of 6 in all";
  }
  // The seventh in all is let in by closing the connection idle longest, the first.
  const int seventh = ConnectFrom(server.port(), "127.0.0.4");
  ASSERT_GE(seventh, 0);
  EXPECT_TRUE(answered(seventh)) << "the seventh in all";
  EXPECT_EQ(ReadAll(held[0]).find("HTTP/1.1"), std::string::npos);  // the rest of its answer
  char more = 0;
  EXPECT_EQ(recv(held[0], &more, 1, 0), 0) << "the first is still open";
  close(seventh);
  for (int fd : held) close(fd);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// A second server on a port in use refuses to start; the first keeps every receipt.
TEST_F(AttackTest, ASecondServerOnAPortInUseRefusesToStart) {
  ServeProcess first = Start();
  ASSERT_GT(first.port(), 0) << first.first_line();
  ServeProcess second({"--listen", "127.0.0.1:" + std::to_string(first.port()), "--store",
                       folder_.path() + "/second.sqlite"});
  EXPECT_EQ(second.port(), 0) << second.first_line();
  const int status = second.End(SIGTERM);
  EXPECT_NE(status, 0);
  EXPECT_GT(status, 0) << "ended by a signal, not by its own refusal";
  EXPECT_NE(second.Errors().find("cannot listen on 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(first.End(SIGTERM), 0);
}

// SIGTERM while ten clients send their 1,000-byte bodies a byte each 200 ms: the requests begun
// are still read during the 2 s grace (bytes go on being taken after the signal), and the process
// ends with every body unfinished, not once they are done.
TEST_F(AttackTest, StopsWithinTheGraceTimeWhileClientsAreSlow) {
  ServeProcess server = Start({"--shutdown-grace", "2", "--request-timeout", "60"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  std::vector<int> slow;
  for (int i = 0; i < 10; ++i) {
    const int fd = ConnectFrom(server.port(), "127.0.0.1");
    ASSERT_GE(fd, 0);
    SendWhileTaken(fd,
                   "POST /api/decode HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                   "Content-Length: 1000\r\n\r\nabc");
    slow.push_back(fd);
  }
  std::atomic<bool> stop_sending{false};
  std::atomic<bool> signalled{false};
  std::atomic<int> taken_after_signal{0};
  std::atomic<int> most_sent{3};
  std::thread trickle([&] {
    std::vector<int> sent(slow.size(), 3);
    while (!stop_sending) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (sent[i] >= 1000 || !StillOpen(slow[i]) || SendWhileTaken(slow[i], "x") != 1) continue;
        most_sent = std::max(most_sent.load(), ++sent[i]);
        if (signalled) ++taken_after_signal;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  signalled = true;
  const int status = server.End(SIGTERM);
  stop_sending = true;
  trickle.join();
  for (int fd : slow) close(fd);
  EXPECT_EQ(status, 0);
  EXPECT_GE(taken_after_signal, 10) << "the requests begun got no grace";
  EXPECT_LT(most_sent, 1000) << "the server waited for the slow bodies to finish";
}

// A form over 8 KiB is read; one over 64 KiB gets the customer's page with what to do, and the
// connection is closed.
TEST_F(AttackTest, LargeFormsGetThePage) {
  ServeProcess server = Start();
  ASSERT_GT(server.port(), 0) << server.first_line();
  const auto form_of = [](std::size_t bytes) {
    const std::string body = "text=" + std::string(bytes - 5, 'a');
    return "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string medium = Exchange(server.port(), form_of(20000));
  EXPECT_EQ(medium.rfind("HTTP/1.1 422", 0), 0u) << medium.substr(0, 200);
  const std::string last = Exchange(server.port(), form_of(http::kMaxBodyBytes));
  EXPECT_EQ(last.rfind("HTTP/1.1 422", 0), 0u) << last.substr(0, 200);
  const std::string over = Exchange(server.port(), form_of(http::kMaxBodyBytes + 1));
  EXPECT_EQ(over.rfind("HTTP/1.1 413", 0), 0u) << over.substr(0, 200);
  EXPECT_NE(over.find("Connection: close"), std::string::npos);
  EXPECT_NE(over.find("The text is longer than any text the program writes"), std::string::npos)
      << over;
  EXPECT_NE(over.find("<textarea id=\"text\""), std::string::npos);
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// Only TLS 1.2 and 1.3; in TLS 1.2 only ephemeral key exchange with AEAD ciphers; HSTS on every
// answer. Each protocol and suite is offered alone by openssl s_client.
TEST_F(AttackTest, TlsOffersOnlyForwardSecretAeadSuites) {
  const std::string certificate = folder_.path() + "/cert.pem";
  const std::string key = folder_.path() + "/key.pem";
  ASSERT_NO_FATAL_FAILURE(MakeTestCertificate(folder_.path(), "rsa:2048"));
  ServeProcess server = Start({"--tls-cert", certificate, "--tls-key", key});
  ASSERT_GT(server.port(), 0) << server.first_line();
  const std::string connect =
      "timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) + " ";
  const testing_support::TextVerdictCase offers[] = {
      {"-tls1_3", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true},
      {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_2 -cipher AES128-GCM-SHA256", false},        // no forward secrecy
      {"-tls1_2 -cipher AES128-SHA", false},               // neither
      {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},     // CBC with SHA-1
      {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", false},  // CBC
      {"-tls1_2 -cipher DHE-RSA-AES128-SHA", false},       // CBC
      {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
      {"-tls1 -cipher DEFAULT@SECLEVEL=0", false},
  };
  for (const auto& offer : offers) {
    const int status = std::system((connect + offer.given + " </dev/null >/dev/null 2>&1").c_str());
    EXPECT_EQ(status == 0, offer.accepted) << offer.given << ": status " << status;
  }
  const std::string answer_file = folder_.path() + "/answer.txt";
  // s_client's own status says how the connection ended, not what was answered: the answer is read.
  std::system(("printf 'GET /healthz HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | " +
               connect + "-quiet >'" + answer_file + "' 2>/dev/null")
                  .c_str());
  std::ifstream answer(answer_file);
  const std::string text((std::istreambuf_iterator<char>(answer)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text;
  EXPECT_NE(text.find("Strict-Transport-Security: max-age=31536000"), std::string::npos) << text;
  EXPECT_EQ(server.End(SIGTERM), 0);
}

// A vendor password of 15 characters (ą counts as one) refuses the start; one of 16 serves, and
// the tenth wrong password from an address is said on stderr.
TEST_F(AttackTest, VendorPasswordsAreLongAndGuessesThrottled) {
  setenv("PASTELINE_VENDOR_PASSWORD", "ąbcdefghijklmno", 1);
  ServeProcess short_password = Start();
  EXPECT_EQ(short_password.port(), 0) << short_password.first_line();
  EXPECT_EQ(short_password.End(SIGTERM), 1);
  EXPECT_NE(short_password.Errors().find("fewer than 16 characters"), std::string::npos);

  setenv("PASTELINE_VENDOR_PASSWORD", "ąbcdefghijklmnop", 1);
  ServeProcess server = Start();
  unsetenv("PASTELINE_VENDOR_PASSWORD");
  ASSERT_GT(server.port(), 0) << server.first_line();
  // "vendor:wrong" in Base64.
  const std::string guess =
      "GET /api/vendor/received HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
      "Authorization: Basic dmVuZG9yOndyb25n\r\n\r\n";
  for (int i = 1; i <= 11; ++i) {
    const std::string answer = Exchange(server.port(), guess);
    EXPECT_EQ(answer.rfind(i <= 10 ? "HTTP/1.1 401" : "HTTP/1.1 429", 0), 0u) << i << answer;
  }
  EXPECT_EQ(server.End(SIGTERM), 0);
  EXPECT_NE(server.Errors().find("10 wrong vendor passwords from 127.0.0.1 within a minute"),
            std::string::npos);
}

// A store that cannot serve, or TLS files that cannot, stop the start before "serving" is printed;
// the TLS files are checked before the store is created; a new store is its owner's alone.
TEST_F(AttackTest, StartsOnlyWithAStoreAndTlsFilesItCanUse) {
  const std::string pasteline = PASTELINE_PATH;
  ServeProcess no_certificate({"--listen", "127.0.0.1:0", "--store", store_, "--tls-cert",
                               folder_.path() + "/none.pem", "--tls-key",
                               folder_.path() + "/none.key"});
  EXPECT_EQ(no_certificate.port(), 0) << no_certificate.first_line();
  EXPECT_EQ(no_certificate.End(SIGTERM), 1);
  EXPECT_NE(no_certificate.Errors().find("cannot read the TLS certificate"), std::string::npos);
  EXPECT_NE(access(store_.c_str(), F_OK), 0) << "the store was created before the TLS check";

  const std::string wrong_tables = folder_.path() + "/wrong.sqlite";
  ASSERT_EQ(std::system(("sqlite3 '" + wrong_tables +
                         "' 'CREATE TABLE receipt (x); PRAGMA user_version = 1;'")
                            .c_str()),
            0);
  ServeProcess wrong({"--listen", "127.0.0.1:0", "--store", wrong_tables});
  EXPECT_EQ(wrong.port(), 0) << wrong.first_line();
  EXPECT_EQ(wrong.End(SIGTERM), 1);
  EXPECT_NE(wrong.Errors().find("its tables are not the ones this pasteline writes"),
            std::string::npos);

  {
    ServeProcess first = Start();
    ASSERT_GT(first.port(), 0) << first.first_line();
    EXPECT_EQ(first.End(SIGTERM), 0);
  }
  struct stat created {};
  ASSERT_EQ(stat(store_.c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 0777, 0600u);

  // Another program holds the store's write lock for longer than the store waits for it.
  FILE* holder = popen(("sqlite3 '" + store_ + "' >/dev/null").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  std::fputs(
      "BEGIN IMMEDIATE; INSERT INTO receipt (id, received_at, reference, client_address, status, "
      "text) "
      "VALUES (99, '', '', '', '', '');\n",
      holder);
  std::fputs(".shell sleep 6\n", holder);
  std::fflush(holder);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ServeProcess locked = Start();
  EXPECT_EQ(locked.port(), 0) << locked.first_line();
  EXPECT_EQ(locked.End(SIGTERM), 1);
  EXPECT_NE(locked.Errors().find("it cannot be written"), std::string::npos);
  pclose(holder);

  const std::string typo = folder_.path() + "/typo.sqlite";
  const int listed =
      std::system((pasteline + " received --store '" + typo + "' 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(listed), 1);
  EXPECT_NE(access(typo.c_str(), F_OK), 0) << "listing created a store";
}

TEST_F(AttackTest, EveryCommandPrintsItsHelp) {
  for (const char* command : {"encode", "decode", "diff", "facts", "serve", "received"}) {
    const std::string output = folder_.path() + "/help.txt";
    const int status = std::system(
        (std::string(PASTELINE_PATH) + " " + command + " --help >'" + output + "' 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    std::ifstream file(output);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind(std::string("pasteline ") + command + " ", 0), 0u) << text;
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace machinedata::serve
