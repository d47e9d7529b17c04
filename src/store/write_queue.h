// Writes that arrive together under one key (what they lock), taken in turn by one of the threads
// that asked: it runs all those waiting in one transaction, so that the lock is taken and the
// commit synced once for all of them, where each would otherwise wait for the one before it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace machinedata::store {

// One write waiting in the queue, what it is to write and to be told kept by the type made of it.
struct QueuedWrite {
  virtual ~QueuedWrite() = default;
  bool done = false;
};

class WriteQueue {
 public:
  using Batch = std::vector<QueuedWrite*>;
  // Queues the write under the key and returns once a batch holding it has run: a thread that
  // finds no batch of the key running runs every write then waiting under it, its own among them.
  void Write(const std::string& key, QueuedWrite& write, const std::function<void(Batch&)>& run);
  // The writes waiting for a batch of theirs to begin, of every key.
  std::size_t Waiting();

 private:
  struct Line {
    Batch waiting;
    bool running = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Line> lines_;
};

}  // namespace machinedata::store
