// The PostgreSQL connections a store keeps: at most so many, made when first needed, made again
// when lost, and while the database cannot be reached a pause before the next try.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store/postgres_statement.h"

namespace machinedata::store {

class PostgresPool {
 public:
  using Work = std::function<bool(PGconn* connection, std::string& error)>;

  PostgresPool(std::string address, int connections)
      : address_(std::move(address)), most_connections_(connections) {}
  PostgresPool(const PostgresPool&) = delete;
  PostgresPool& operator=(const PostgresPool&) = delete;

  // Runs the work on a connection of the pool's, and once more after reconnecting when the
  // connection was lost on the way; false with the reason while the database is away.
  bool WithConnection(const Work& work, std::string& error);

 private:
  // A place in the pool taken for one piece of work, with its connection (none yet when the place
  // is new or its connection was given up), and given back.
  class Lease {
   public:
    explicit Lease(PostgresPool& owner) : pool(owner), connection(owner.Take()) {}
    ~Lease() { pool.GiveBack(std::move(connection)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    PostgresPool& pool;
    PostgresConnection connection;
  };

  PostgresConnection Take();
  void GiveBack(PostgresConnection connection);
  // A working connection in the lease: its own, reconnected when it was lost, or a new one.
  bool Ready(Lease& lease, std::string& error);

  const std::string address_;
  const int most_connections_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PostgresConnection> idle_;
  int places_taken_ = 0;  // places in the pool leased or idle
  // After a failed connection: not before this time again, and why.
  std::chrono::steady_clock::time_point away_until_{};
  std::string away_reason_;
};

}  // namespace machinedata::store
