// The connection table: counts against the limits, the pace each connection keeps, and the
// closing of the ones that fall behind.
#include "http/connection_table.h"

#include <algorithm>
#include <string_view>

namespace machinedata::http {

Clock::time_point ConnectionTable::PacedTo(const Connection& connection) const {
  if (connection.phase != Phase::kBody) return connection.since;
  const auto earned = std::chrono::milliseconds(
      connection.body_bytes * 1000 / static_cast<std::size_t>(limits_.min_body_bytes_per_second));
  return connection.since + earned;
}

// A connection closed here frees its place in the total at once: the library may take a while
// to notice a socket ended in the middle of a TLS handshake. Its address keeps counting it until
// the library has closed it, so no address holds more than its share meanwhile.
void ConnectionTable::Close(Connection& connection) {
  if (connection.closing) return;
  connection.closing = true;
  --total_;
  if (connection.socket >= 0) close_socket_(connection.socket);
}

bool ConnectionTable::MakeRoom(Clock::time_point now) {
  std::unordered_map<std::string_view, int> live;
  int most = 0;
  for (const auto& [key, connection] : open_) {
    if (!connection.closing) most = std::max(most, ++live[connection.address]);
  }
  Connection* slowest = nullptr;
  for (auto& [key, connection] : open_) {
    if (connection.closing || connection.phase == Phase::kAnswer ||
        live[connection.address] != most) {
      continue;
    }
    if (slowest == nullptr || PacedTo(connection) < PacedTo(*slowest)) slowest = &connection;
  }
  // A body ahead of its pace is never closed to make room.
  if (slowest == nullptr || PacedTo(*slowest) > now) return false;
  Close(*slowest);
  return true;
}

bool ConnectionTable::Admit(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = per_address_.find(address);
  if (found != per_address_.end() && found->second >= limits_.per_address) return false;
  if (total_ >= limits_.total && !MakeRoom(now)) return false;
  ++total_;
  ++per_address_[address];
  return true;
}

void ConnectionTable::Opened(const void* connection, int socket, const std::string& address,
                             Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_[connection] = Connection{socket, address, Phase::kHead, now, 0, false};
}

template <typename Change>
void ConnectionTable::Update(const void* connection, Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(connection);
  if (found != open_.end()) change(found->second);
}

void ConnectionTable::HeadRead(const void* connection, Clock::time_point now) {
  Update(connection, [now](Connection& open) {
    open.phase = Phase::kBody;
    open.since = now;
    open.body_bytes = 0;
  });
}

void ConnectionTable::BodyRead(const void* connection, std::size_t bytes) {
  Update(connection, [bytes](Connection& open) { open.body_bytes += bytes; });
}

void ConnectionTable::Answering(const void* connection) {
  Update(connection, [](Connection& open) { open.phase = Phase::kAnswer; });
}

void ConnectionTable::AnswerSent(const void* connection, Clock::time_point now) {
  Update(connection, [now](Connection& open) {
    open.phase = Phase::kHead;
    open.since = now;
  });
}

void ConnectionTable::Closed(const void* connection, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto open = open_.find(connection);
  const bool counted = open == open_.end() || !open->second.closing;
  if (open != open_.end()) open_.erase(open);
  const auto found = per_address_.find(address);
  if (found == per_address_.end()) return;
  if (counted) --total_;
  if (--found->second == 0) per_address_.erase(found);
}

int ConnectionTable::CloseOverdue(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  int closed = 0;
  for (auto& [key, connection] : open_) {
    if (connection.closing || connection.phase == Phase::kAnswer) continue;
    if (now - PacedTo(connection) > limits_.head_timeout) {
      Close(connection);
      ++closed;
    }
  }
  return closed;
}

}  // namespace machinedata::http
