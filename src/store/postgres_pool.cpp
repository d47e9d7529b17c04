// The pool of libpq connections: places taken and given back under a lock, a lost connection reset
// once per piece of work, and a database that could not be reached left alone for a moment.
#include "store/postgres_pool.h"

namespace machinedata::store {
namespace {

// How long a database that could not be reached is taken to be away before the next try.
constexpr std::chrono::seconds kAwayPause{1};

PGconn* Connect(const std::string& address) {
  // Defaults first: what the address itself says comes after them and wins.
  const char* keywords[] = {"connect_timeout", "application_name", "client_encoding",
                            "keepalives_idle", "dbname",           nullptr};
  const char* values[] = {"3", "pasteline", "UTF8", "10", address.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  // The server's notices (a table that is there already) are no news to the vendor's log.
  if (connection != nullptr)
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
  return connection;
}

}  // namespace

PostgresConnection PostgresPool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !idle_.empty() || places_taken_ < most_connections_; });
  if (!idle_.empty()) {
    PostgresConnection connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }
  ++places_taken_;
  return nullptr;
}

void PostgresPool::GiveBack(PostgresConnection connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection != nullptr) {
    idle_.push_back(std::move(connection));
  } else {
    --places_taken_;
  }
  changed_.notify_one();
}

bool PostgresPool::Ready(Lease& lease, std::string& error) {
  PGconn* connection = lease.connection.get();
  if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::chrono::steady_clock::now() < away_until_) {
      error = away_reason_;
      return false;
    }
  }
  if (connection != nullptr) {
    PQreset(connection);
  } else {
    lease.connection.reset(Connect(address_));
    connection = lease.connection.get();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) {
    away_until_ = {};
    return true;
  }
  error = "the database is away: " +
          (connection != nullptr ? ErrorOf(connection) : std::string("out of memory"));
  lease.connection.reset();
  away_until_ = std::chrono::steady_clock::now() + kAwayPause;
  away_reason_ = error;
  return false;
}

bool PostgresPool::WithConnection(const Work& work, std::string& error) {
  Lease lease(*this);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Ready(lease, error)) return false;
    if (work(lease.connection.get(), error)) return true;
    if (PQstatus(lease.connection.get()) != CONNECTION_BAD) return false;
  }
  return false;
}

}  // namespace machinedata::store
