// The connection table on a clock of the test's own: the limits, which connection makes room for a
// new one, and which ones are closed for falling behind.
#include "http/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace machinedata::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ConnectionTableTest : public ::testing::Test {
 protected:
  // Connection n has socket 100 + n and the key &keys_[n].
  void Open(int n, const std::string& address, Clock::time_point at) {
    ASSERT_TRUE(table_.Admit(address, at)) << "connection " << n;
    table_.Opened(&keys_[n], 100 + n, address, at);
  }
  const void* Key(int n) const { return &keys_[n]; }

  const Clock::time_point t0_ = Clock::now();
  std::vector<int> closed_;
  ConnectionLimits limits_{4, 3, seconds(10), 1000};
  ConnectionTable table_{limits_, [this](int socket) { closed_.push_back(socket); }};
  int keys_[16] = {};
};

// Two answers being written and two bodies ahead of their pace: none of them makes room.
TEST_F(ConnectionTableTest, AFullTableOfBusyConnectionsRefusesANewOne) {
  for (int n = 0; n < 4; ++n) {
    Open(n, n < 2 ? "10.0.0.1" : "10.0.0.2", t0_);
    table_.HeadRead(Key(n), t0_);
    if (n < 2) table_.Answering(Key(n));
    if (n >= 2) table_.BodyRead(Key(n), 2000);
  }
  EXPECT_FALSE(table_.Admit("10.0.0.3", t0_ + milliseconds(1900)));
  EXPECT_TRUE(closed_.empty());
  table_.Closed(Key(3), "10.0.0.2");
  EXPECT_TRUE(table_.Admit("10.0.0.3", t0_ + milliseconds(1900)));
}

TEST_F(ConnectionTableTest, OneAddressIsRefusedAtItsLimitWithoutClosingAnyone) {
  for (int n = 0; n < 3; ++n) Open(n, "10.0.0.1", t0_);
  EXPECT_FALSE(table_.Admit("10.0.0.1", t0_ + seconds(5)));
  EXPECT_TRUE(closed_.empty());
  EXPECT_TRUE(table_.Admit("10.0.0.2", t0_ + seconds(5)));
}

// Paced at 1000 bytes a second: a body begun at t0-8 s with 9,000 bytes is ahead, one begun
// at t0-6 s with none is 6 s behind, a head begun at t0-5 s 5 s; an answer being written is never
// behind. Room is made from the one furthest behind, and each connection is closed once.
TEST_F(ConnectionTableTest, TheConnectionFurthestBehindMakesRoom) {
  const Clock::time_point now = t0_ + seconds(20);
  Open(0, "10.0.0.1", now - seconds(9));
  table_.HeadRead(Key(0), now - seconds(8));
  table_.BodyRead(Key(0), 9000);
  Open(1, "10.0.0.2", now - seconds(7));
  table_.HeadRead(Key(1), now - seconds(6));
  Open(2, "10.0.0.3", now - seconds(5));
  Open(3, "10.0.0.4", now - seconds(30));
  table_.HeadRead(Key(3), now - seconds(30));
  table_.Answering(Key(3));

  EXPECT_TRUE(table_.Admit("10.0.0.5", now));
  EXPECT_EQ(closed_, (std::vector<int>{101}));
  EXPECT_TRUE(table_.Admit("10.0.0.6", now));
  EXPECT_EQ(closed_, (std::vector<int>{101, 102}));
  // The body ahead of its pace is kept.
  EXPECT_FALSE(table_.Admit("10.0.0.7", now));
  EXPECT_EQ(closed_.size(), 2u);
}

// Room is made from the address that holds the most connections, even when a client with one
// connection is further behind.
TEST_F(ConnectionTableTest, TheAddressWithTheMostConnectionsMakesRoom) {
  const Clock::time_point now = t0_ + seconds(20);
  Open(0, "10.0.0.1", now - seconds(9));
  Open(1, "10.0.0.2", now - seconds(3));
  Open(2, "10.0.0.2", now - seconds(4));
  Open(3, "10.0.0.2", now - milliseconds(100));
  EXPECT_TRUE(table_.Admit("10.0.0.3", now));
  EXPECT_EQ(closed_, (std::vector<int>{102}));
  table_.Opened(&keys_[4], 104, "10.0.0.3", now);
  EXPECT_TRUE(table_.Admit("10.0.0.4", now));
  EXPECT_EQ(closed_, (std::vector<int>{102, 101}));
  // One each now: the one furthest behind of all.
  EXPECT_TRUE(table_.Admit("10.0.0.5", now));
  EXPECT_EQ(closed_, (std::vector<int>{102, 101, 100}));
}

// A connection being closed gives up its place in the total at once, and its address's place
// only once the library has closed it.
TEST_F(ConnectionTableTest, AClosingConnectionFreesTheTotalAtOnceAndItsAddressWhenClosed) {
  const Clock::time_point now = t0_ + seconds(20);
  for (int n = 0; n < 3; ++n) Open(n, "10.0.0.1", now - seconds(9 - n));
  Open(3, "10.0.0.2", now - seconds(1));
  table_.HeadRead(Key(3), now);
  table_.Answering(Key(3));
  EXPECT_TRUE(table_.Admit("10.0.0.3", now));
  EXPECT_EQ(closed_, (std::vector<int>{100}));
  EXPECT_FALSE(table_.Admit("10.0.0.1", now)) << "its address still holds three";
  table_.Closed(Key(0), "10.0.0.1");
  EXPECT_TRUE(table_.Admit("10.0.0.1", now));
  EXPECT_EQ(closed_, (std::vector<int>{100, 101}));
  table_.Closed(Key(1), "10.0.0.1");
  table_.Closed(Key(3), "10.0.0.2");
  EXPECT_TRUE(table_.Admit("10.0.0.4", now)) << "a place was counted twice";
  EXPECT_EQ(closed_.size(), 2u);
}

// Closed at the head timeout: a head not whole 10 s after the connection opened, or after the
// last answer went on a kept-alive connection; a body more than 10 s behind its pace.
TEST_F(ConnectionTableTest, HeadsAndBodiesThatFallBehindAreClosed) {
  Open(0, "10.0.0.1", t0_);  // a head that never ends
  Open(1, "10.0.0.1", t0_);  // a body at 100 bytes a second
  table_.HeadRead(Key(1), t0_);
  Open(2, "10.0.0.1", t0_);  // a body at pace
  table_.HeadRead(Key(2), t0_);
  Open(3, "10.0.0.2", t0_);  // answered at 8 s, then idle
  table_.HeadRead(Key(3), t0_);
  table_.Answering(Key(3));
  table_.AnswerSent(Key(3), t0_ + seconds(8));

  EXPECT_EQ(table_.CloseOverdue(t0_ + seconds(10)), 0);
  for (int second = 1; second <= 12; ++second) {
    table_.BodyRead(Key(1), 100);
    table_.BodyRead(Key(2), 1000);
  }
  EXPECT_EQ(table_.CloseOverdue(t0_ + milliseconds(10001)), 1);
  EXPECT_EQ(closed_, (std::vector<int>{100}));
  // 1,200 bytes earn 1.2 s: 10.8 s behind at 12 s.
  EXPECT_EQ(table_.CloseOverdue(t0_ + seconds(12)), 1);
  EXPECT_EQ(closed_, (std::vector<int>{100, 101}));
  EXPECT_EQ(table_.CloseOverdue(t0_ + milliseconds(18001)), 1);
  EXPECT_EQ(closed_, (std::vector<int>{100, 101, 103}));
  EXPECT_EQ(table_.CloseOverdue(t0_ + seconds(19)), 0) << "a closed one is closed once";
}

}  // namespace
}  // namespace machinedata::http
