// The queue of writes by row: one batch of a key runs at a time, its writes taken as they waited.
#include "store/write_queue.h"

namespace machinedata::store {

void WriteQueue::Write(const std::string& key, QueuedWrite& write,
                       const std::function<void(Batch&)>& run) {
  std::unique_lock<std::mutex> lock(mutex_);
  lines_[key].waiting.push_back(&write);
  while (!write.done) {
    // A line is taken away only when no write waits in it, so that it is there for this one.
    Line& line = lines_[key];
    if (line.running) {
      changed_.wait(lock);
      continue;
    }
    line.running = true;
    Batch batch;
    batch.swap(line.waiting);
    lock.unlock();
    run(batch);
    lock.lock();
    for (QueuedWrite* ran : batch) ran->done = true;
    Line& after = lines_[key];
    after.running = false;
    if (after.waiting.empty()) lines_.erase(key);
    changed_.notify_all();
  }
}

std::size_t WriteQueue::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t waiting = 0;
  for (const auto& [key, line] : lines_) waiting += line.waiting.size();
  return waiting;
}

}  // namespace machinedata::store
