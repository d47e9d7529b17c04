// Where a store is: a postgresql:// address is one in any letter case, and no command that opens a
// store shows a password its location gives, however the location spells it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_tables.h"
#include "postgres_test_support.h"
#include "store/receipt_store.h"
#include "store/store_location.h"
#include "temporary_folder.h"
#include "test_helpers.h"

namespace machinedata::store {
namespace {

using machinedata::testing_support::MustRead;

using testing_support::RunCommand;
using testing_support::TemporaryFolder;
using testing_support::ToolRun;

// Each location beside whether it is a database's address and the address libpq is given.
TEST(StoreLocation, AnAddressIsADatabasesInAnyLetterCaseOfItsScheme) {
  const struct {
    const char* location;
    bool database;
    const char* libpq_address;
  } cases[] = {
      {"postgresql://shop@db/receipts", true, "postgresql://shop@db/receipts"},
      {"POSTGRESQL://Shop@DB/Receipts", true, "postgresql://Shop@DB/Receipts"},
      {"PoStGrEs://Shop@DB/Receipts", true, "postgres://Shop@DB/Receipts"},
      {"postgres://", true, "postgres://"},
      {"postgresql:/db/receipts", false, "postgresql:/db/receipts"},
      {"postgresqlx://db", false, "postgresqlx://db"},
      {"./postgresql://db", false, "./postgresql://db"},
      {"received.sqlite", false, "received.sqlite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDatabaseAddress(c.location), c.database) << c.location;
    EXPECT_EQ(LibpqAddress(c.location), c.libpq_address);
  }
}

// The test database's address with its scheme in capitals opens the same database.
TEST(PostgresStoreLocation, AnAddressWithItsSchemeInCapitalsOpensTheDatabase) {
  testing_support::TestDatabase database;
  const std::string address = database.address();
  ASSERT_EQ(address.rfind("postgresql://", 0), 0u) << address;
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(address, error);
  ASSERT_NE(store, nullptr) << error;
  Receipt receipt;
  receipt.readings = ReadingsOf({"x"});
  ASSERT_TRUE(store->Add(receipt, error)) << error;
  store.reset();
  std::unique_ptr<ReceiptStore> capitals =
      ReceiptStore::Open("POSTGRESQL" + address.substr(10), error);
  ASSERT_NE(capitals, nullptr) << error;
  EXPECT_TRUE(capitals->Find(receipt.id, MustRead()));
}

// Each text, a location or a message that repeats one, beside what messages show of it.
TEST(StoreLocation, MessagesShowNoPasswordALocationGives) {
  const testing_support::TextCase cases[] = {
      {"received.sqlite", "received.sqlite"},
      {"postgresql://shop@db/receipts", "postgresql://shop@db/receipts"},
      {"postgresql://db:5432/receipts", "postgresql://db:5432/receipts"},
      {"postgresql://shop:@db/receipts", "postgresql://shop:@db/receipts"},
      {"postgresql://shop:hunter2@db/receipts", "postgresql://shop:***@db/receipts"},
      {"POSTGRES://shop:hun@ter?2@db:5432/receipts", "POSTGRES://shop:***@db:5432/receipts"},
      {"postgresql://shop:s3cr/et@db/receipts", "postgresql://shop:***@db/receipts"},
      {"postgresql://shop@db/r?sslmode=require&password=hunter2&dbname=x",
       "postgresql://shop@db/r?sslmode=require&password=***&dbname=x"},
      {"postgresql://db/r?PassWord = hunter 2#x", "postgresql://db/r?PassWord = ***#x"},
      {"postgresql://db/r?sslpassword=hunter2", "postgresql://db/r?sslpassword=***"},
      {"host=db password=hunter2 dbname=receipts", "host=db password=*** dbname=receipts"},
      {"host=db PASSWORD = 'hunter 2\\' x' dbname=receipts",
       "host=db PASSWORD = *** dbname=receipts"},
      {"Password=hun\\ ter2 host=db", "Password=*** host=db"},
      {"cannot read \"postgresql://shop:hunter2@[::1/r\": end",
       "cannot read \"postgresql://shop:***@[::1/r\": end"},
      {"from postgresql://a:x@h/d to postgres://b:y@h/e",
       "from postgresql://a:***@h/d to postgres://b:***@h/e"},
      {"passwords=1, my password is long", "passwords=1, my password is long"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithPasswordsHidden(c.given), c.expected) << c.given;
}

// A TCP port on 127.0.0.1 bound but not listening, so that a connection to it is refused, for as
// long as the object lives; 0 when none could be bound.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ClosedLoopbackPort() {
    if (fd_ >= 0) close(fd_);
  }
  std::string port() const { return std::to_string(port_); }
  bool ok() const { return port_ > 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The commands that open a store, STORE standing for its location; they run in a folder beside
// an empty store source.sqlite.
const char* const kStoreCommands[] = {
    "serve --listen 127.0.0.1:0 --store STORE",
    "received --store STORE",
    "store copy --from STORE --to copied.sqlite",
    "store copy --from ../source.sqlite --to STORE",
    "entitlement list --store STORE",
};

// A folder to run the commands in, empty, beside an empty store source.sqlite.
class StoreCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port_.ok());
    std::string error;
    ASSERT_NE(ReceiptStore::Open(folder_.path() + "/source.sqlite", error), nullptr) << error;
  }
  // Empties the folder the next command runs in. With a location, makes the folders that would
  // hold it as a file, so that SQLite could create it.
  void NewRunFolder(const std::string& location = "") {
    std::filesystem::remove_all(run_folder_);
    std::filesystem::create_directories(
        std::filesystem::path(run_folder_ + "/" + location).parent_path());
  }
  // The command with the location, run in the run folder: its standard output and error together.
  // A server that did start is stopped after 20 s.
  ToolRun Run(std::string command, const std::string& location) const {
    command.replace(command.find("STORE"), 5, ShellQuoted(location));
    return RunCommand("cd " + ShellQuoted(run_folder_) + " && timeout 20 " + PASTELINE_PATH + " " +
                      command + " 2>&1");
  }
  // The files the last command left in the run folder.
  std::vector<std::string> LeftInRunFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run_folder_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().string());
    }
    return names;
  }
  ClosedLoopbackPort port_;
  TemporaryFolder folder_;
  std::string run_folder_ = folder_.path() + "/run";
};

// Each location beside the part of its password that must not be shown: in the user information,
// a query or a keyword string, in any letter case, quoted, escaped, and in addresses that libpq
// cannot read or reads otherwise.
TEST_F(StoreCommandTest, NoneShowsThePasswordALocationGives) {
  const std::string at = "@127.0.0.1:" + port_.port() + "/receipts";
  const struct {
    std::string location;
    const char* secret;
  } cases[] = {
      {"POSTGRESQL://shop:hunter2" + at, "hunter2"},
      {"Postgres://shop:hunter2" + at, "hunter2"},
      {"postgresql://shop:hunter2" + at, "hunter2"},
      {"postgresql://shop:s3cr/et" + at, "s3cr"},
      {"postgresql://shop:hunter2@[::1/receipts", "hunter2"},
      {"postgresql://shop:hunter2%zz" + at, "hunter2"},
      {"postgresql://shop" + at + "?password=hunter2", "hunter2"},
      {"postgresql://shop" + at + "?password=hunter2%zz", "hunter2"},
      {"POSTGRESQL://shop" + at + "?sslmode=disable&PassWord=hunter2", "hunter2"},
      {"host=127.0.0.1 port=" + port_.port() + " password=hunter2", "hunter2"},
      {"host=127.0.0.1 PASSWORD = 'hunter2 and more' dbname=receipts", "hunter2"},
      {"dbname=receipts Password=hun\\ ter2", "ter2"},
  };
  for (const auto& c : cases) {
    for (const char* command : kStoreCommands) {
      SCOPED_TRACE(std::string(command) + " with " + c.location);
      NewRunFolder();
      const ToolRun run = Run(command, c.location);
      EXPECT_EQ(run.status, 1) << run.output;
      ASSERT_FALSE(run.output.empty());
      EXPECT_EQ(run.output.find(c.secret), std::string::npos) << run.output;
      EXPECT_EQ(LeftInRunFolder(), std::vector<std::string>());
    }
  }
}

// An address whose scheme is not in lower case is still a database's: each command tries to reach
// it and says why it cannot, and none makes a file of that name, even where one could be made.
TEST_F(StoreCommandTest, AnAddressIsADatabaseInAnyLetterCase) {
  const std::string at = "://shop@127.0.0.1:" + port_.port() + "/receipts";
  for (const std::string& location : {"postgresql" + at, "POSTGRESQL" + at, "PostgreSQL" + at,
                                      "postgres" + at, "POSTGRES" + at, "pOsTgReS" + at}) {
    for (const char* command : kStoreCommands) {
      SCOPED_TRACE(std::string(command) + " with " + location);
      NewRunFolder(location);
      const ToolRun run = Run(command, location);
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("connection to server at \"127.0.0.1\", port " + port_.port() +
                                " failed"),
                std::string::npos)
          << run.output;
      EXPECT_EQ(LeftInRunFolder(), std::vector<std::string>());
    }
  }
}

}  // namespace
}  // namespace machinedata::store
