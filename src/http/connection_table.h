// Every open connection, what it is doing and since when: the limits on how many may be open, in
// all and from one address, the ones too slow to keep, and which one makes room when all are taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace machinedata::http {

using Clock = std::chrono::steady_clock;

struct ConnectionLimits {
  int total = 1000;
  int per_address = 64;
  // A request head must be whole this long after the connection opened or the last answer went.
  std::chrono::seconds head_timeout{10};
  // A body slower than this falls behind; it is closed once it is head_timeout behind.
  int min_body_bytes_per_second = 512;
};

class ConnectionTable {
 public:
  // close_socket ends a connection's socket; the library then closes the connection, and Closed
  // follows. It is called with the table locked, so a socket number is never reused meanwhile.
  ConnectionTable(ConnectionLimits limits, std::function<void(int socket)> close_socket)
      : limits_(limits), close_socket_(std::move(close_socket)) {}

  // True when one more connection from the address may open, which is then counted. When all are
  // taken, room is made: of the address with the most connections open, the one that has sent
  // least for longest is closed, if any of them is waiting. A client with few connections is so
  // never closed for one that holds many.
  bool Admit(const std::string& address, Clock::time_point now);
  void Opened(const void* connection, int socket, const std::string& address,
              Clock::time_point now);
  void HeadRead(const void* connection, Clock::time_point now);
  void BodyRead(const void* connection, std::size_t bytes);
  void Answering(const void* connection);
  void AnswerSent(const void* connection, Clock::time_point now);
  void Closed(const void* connection, const std::string& address);
  // Closes the connections whose head or body is overdue; how many.
  int CloseOverdue(Clock::time_point now);

 private:
  enum class Phase { kHead, kBody, kAnswer };
  struct Connection {
    int socket = -1;
    std::string address;
    Phase phase = Phase::kHead;
    Clock::time_point since;
    std::size_t body_bytes = 0;
    bool closing = false;
  };

  // When the connection would have got as far as it has at the least pace: the phase's start, a
  // body's start moved on by what it has sent. Answers being written are never behind.
  Clock::time_point PacedTo(const Connection& connection) const;
  bool MakeRoom(Clock::time_point now);
  // Applies the change to the connection, under the lock, if it is still open.
  template <typename Change>
  void Update(const void* connection, Change change);
  void Close(Connection& connection);

  const ConnectionLimits limits_;
  const std::function<void(int)> close_socket_;
  std::mutex mutex_;
  int total_ = 0;  // open and not being closed, or admitted and about to open
  std::map<std::string, int> per_address_;
  std::unordered_map<const void*, Connection> open_;
};

}  // namespace machinedata::http
