// The PostgreSQL connections a store keeps: at most so many, made when first needed, made again
// when lost; every statement and connection attempt within a deadline; and while the database
// cannot be reached or does not answer, one piece of work at a time asks it again after a pause
// while the others are refused at once, so that no thread waits on a database that hangs.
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
  using Work = std::function<bool(PostgresSession& session, std::string& error)>;

  PostgresPool(std::string address, int connections, std::chrono::milliseconds deadline,
               const SqlFeatures& features)
      : address_(std::move(address)),
        most_connections_(connections),
        deadline_(deadline),
        features_(features) {}
  PostgresPool(const PostgresPool&) = delete;
  PostgresPool& operator=(const PostgresPool&) = delete;

  // Runs the work on a connection of the pool's, and once more after reconnecting when the
  // connection was lost on the way; false with the reason while the database is away.
  bool WithConnection(const Work& work, std::string& error);

 private:
  // A connection and the statements prepared on it, made anew with it.
  struct Place {
    PostgresConnection connection;
    PreparedStatements prepared;
  };
  // A place in the pool taken for one piece of work, with its connection (none yet when the place
  // is new or its connection was given up), and given back; none when no place came free within
  // the deadline.
  class Lease {
   public:
    explicit Lease(PostgresPool& owner) : pool(owner), taken(owner.Take(place)) {}
    ~Lease() {
      if (taken) pool.GiveBack(std::move(place));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    PostgresPool& pool;
    Place place;
    const bool taken;
  };

  bool Take(Place& place);
  void GiveBack(Place place);
  // Whether this work may ask the database now: not while it is away and another asks it, or
  // before the pause after the last failure is over.
  bool MayAsk(std::string& error);
  // A working connection in the lease: its own, reconnected when it was lost, or a new one.
  bool Ready(Lease& lease, std::string& error);
  // After the work that asked: the database answered, or is away for a pause with the reason.
  void Answered();
  void Away(const std::string& reason);

  const std::string address_;
  const int most_connections_;
  const std::chrono::milliseconds deadline_;
  const SqlFeatures& features_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Place> idle_;
  int places_taken_ = 0;  // places in the pool leased or idle
  // While the database is away: not asked again before this time, and then by one work at a time.
  std::chrono::steady_clock::time_point away_until_{};
  std::string away_reason_;
  bool asking_ = false;
};

}  // namespace machinedata::store
