// What the PostgreSQL suites share: the server tests/support/with_postgres.sh started for the run,
// a fresh database in it for each test, and its stop and start.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <string>

namespace machinedata::testing_support {

// Whether the run has a PostgreSQL server (the suites run beside with_postgres.sh).
inline bool HasTestPostgres() { return std::getenv("PASTELINE_TEST_POSTGRES") != nullptr; }

// Runs an administrator's statement; the error, empty when it succeeded.
inline std::string AdministerPostgres(const std::string& sql, const std::string& database = "") {
  std::string address = std::getenv("PASTELINE_TEST_POSTGRES");
  if (!database.empty()) {
    address.replace(address.find("/postgres?"), 10, "/" + database + "?");
  }
  PGconn* connection = PQconnectdb(address.c_str());
  std::string error;
  if (PQstatus(connection) != CONNECTION_OK) {
    error = PQerrorMessage(connection);
  } else {
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQerrorMessage(connection);
    PQclear(result);
  }
  PQfinish(connection);
  return error;
}

// Stops or starts the run's server; true when the command succeeded.
inline bool StopTestPostgres() {
  return std::system(std::getenv("PASTELINE_TEST_POSTGRES_STOP")) == 0;
}
inline bool StartTestPostgres() {
  return std::system(std::getenv("PASTELINE_TEST_POSTGRES_START")) == 0;
}

// The run's server frozen with SIGSTOP, as a database that hangs, for the guard's life; thawed
// with SIGCONT at its end, however the test ends.
class FrozenTestPostgres {
 public:
  FrozenTestPostgres() {
    frozen_ = std::system(std::getenv("PASTELINE_TEST_POSTGRES_FREEZE")) == 0;
  }
  ~FrozenTestPostgres() { Thaw(); }
  FrozenTestPostgres(const FrozenTestPostgres&) = delete;
  FrozenTestPostgres& operator=(const FrozenTestPostgres&) = delete;
  bool frozen() const { return frozen_; }
  bool Thaw() {
    if (!frozen_) return true;
    frozen_ = std::system(std::getenv("PASTELINE_TEST_POSTGRES_THAW")) != 0;
    return !frozen_;
  }

 private:
  bool frozen_ = false;
};

// A database of its own, dropped at the end; its address over TCP, without a password (which
// comes from the run's PGPASSFILE).
class TestDatabase {
 public:
  TestDatabase() {
    static std::atomic<int> count{0};
    name_ = "test_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    const std::string error = AdministerPostgres("CREATE DATABASE " + name_);
    EXPECT_EQ(error, "") << "cannot create the database " << name_;
    address_ = std::getenv("PASTELINE_TEST_POSTGRES_BASE") + name_;
  }
  ~TestDatabase() { AdministerPostgres("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& address() const { return address_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string address_;
};

}  // namespace machinedata::testing_support
