// The pool of libpq connections: places taken and given back under a lock, a lost connection reset
// once per piece of work, and a database that could not be reached or did not answer in time left
// alone for a moment, then asked by one piece of work at a time.
#include "store/postgres_pool.h"

#include <algorithm>

namespace machinedata::store {
namespace {

// How long a database that could not be reached is taken to be away before the next try.
constexpr std::chrono::seconds kAwayPause{1};

PGconn* Connect(const std::string& address, std::chrono::milliseconds deadline) {
  // libpq takes whole seconds, and at least 2.
  const std::string seconds = std::to_string(
      std::max<long long>(2, std::chrono::ceil<std::chrono::seconds>(deadline).count()));
  // Defaults first: what the address itself says comes after them and wins.
  const char* keywords[] = {"connect_timeout", "application_name", "client_encoding",
                            "keepalives_idle", "dbname",           nullptr};
  const char* values[] = {seconds.c_str(), "pasteline", "UTF8", "10", address.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  // The server's notices (a table that is there already) are no news to the vendor's log.
  if (connection != nullptr)
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
  return connection;
}

}  // namespace

bool PostgresPool::Take(Place& place) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, deadline_,
                         [this] { return !idle_.empty() || places_taken_ < most_connections_; })) {
    return false;
  }
  if (!idle_.empty()) {
    place = std::move(idle_.back());
    idle_.pop_back();
  } else {
    ++places_taken_;
  }
  return true;
}

void PostgresPool::GiveBack(Place place) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (place.connection != nullptr) {
    idle_.push_back(std::move(place));
  } else {
    --places_taken_;
  }
  changed_.notify_one();
}

bool PostgresPool::MayAsk(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (away_reason_.empty()) return true;
  if (std::chrono::steady_clock::now() < away_until_ || asking_) {
    error = away_reason_;
    return false;
  }
  asking_ = true;
  return true;
}

void PostgresPool::Answered() {
  std::lock_guard<std::mutex> lock(mutex_);
  away_reason_.clear();
  asking_ = false;
}

void PostgresPool::Away(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  away_until_ = std::chrono::steady_clock::now() + kAwayPause;
  away_reason_ = reason;
  asking_ = false;
}

bool PostgresPool::Ready(Lease& lease, std::string& error) {
  PGconn* connection = lease.place.connection.get();
  if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) return true;
  // A connection made again has a server session of its own, which holds no statement yet.
  lease.place.prepared = {};
  if (connection != nullptr) {
    PQreset(connection);
  } else {
    lease.place.connection.reset(Connect(address_, deadline_));
    connection = lease.place.connection.get();
  }
  // Sent without blocking: a statement waits for the database only as long as its deadline.
  if (connection != nullptr && PQstatus(connection) == CONNECTION_OK &&
      PQsetnonblocking(connection, 1) == 0) {
    return true;
  }
  error = "the database is away: " +
          (connection != nullptr ? ErrorOf(connection) : std::string("out of memory"));
  lease.place.connection.reset();
  return false;
}

bool PostgresPool::WithConnection(const Work& work, std::string& error) {
  Lease lease(*this);
  if (!lease.taken) {
    error = "the database is busy: no connection came free within the store's timeout";
    return false;
  }
  if (!MayAsk(error)) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Ready(lease, error)) break;
    PostgresSession session(lease.place.connection.get(), features_, deadline_,
                            &lease.place.prepared);
    const bool done = work(session, error);
    if (session.TimedOut()) {
      // A database that does not answer is not asked again by this work.
      error = session.Error();
      lease.place.connection.reset();
      break;
    }
    if (done || PQstatus(lease.place.connection.get()) != CONNECTION_BAD) {
      Answered();
      return done;
    }
  }
  Away(error);
  return false;
}

}  // namespace machinedata::store
