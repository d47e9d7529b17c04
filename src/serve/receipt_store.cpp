// What both stores share: the choice between them, receipts that arrive together committed
// together, and the previous receipt of a customer.
#include "serve/receipt_store.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace machinedata::serve {

// Keeps receipts and finds earlier ones over the database that Open picks: PostgreSQL for its
// addresses, SQLite for any other location. Add lets one waiting thread commit for all that wait,
// coordinated by pending_, committing_ and the condition variable, while CommitBatch does the
// database work. Previous finds an id by reference or hardware address and loads it with Find.
std::vector<std::string> Receipt::Lines() const {
  std::vector<std::string> lines;
  for (const Reading& reading : readings) lines.push_back(reading.line);
  return lines;
}

std::string HardwareAddressOf(const Reading& reading) {
  if (reading.facts) return reading.facts->hardware_address;
  // A line without a '|' is returned whole, since find then gives npos.
  return reading.line.substr(0, reading.line.find('|'));
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

bool ReceiptStore::IsDatabaseAddress(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ReceiptStore> ReceiptStore::Open(const std::string& location, std::string& error,
                                                 int connections) {
  if (IsDatabaseAddress(location)) return OpenPostgresReceiptStore(location, connections, error);
  return OpenSqliteReceiptStore(location, error);
}

bool ReceiptStore::Add(Receipt& receipt, std::string& error) {
  receipt.received_at = UtcNow();
  PendingAdd mine;
  mine.receipt = &receipt;
  std::unique_lock<std::mutex> lock(pending_mutex_);
  // The queue points at this stack object, so Add must not return before done is set.
  pending_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      pending_changed_.wait(lock);
      continue;
    }
    committing_ = true;
    std::vector<PendingAdd*> batch;
    batch.swap(pending_);
    // Unlocked during the commit, so that receipts arriving meanwhile can queue for the next
    // batch.
    lock.unlock();
    CommitBatch(batch);
    lock.lock();
    for (PendingAdd* add : batch) {
      add->done = true;
      // An id set before the commit failed must not outlive it.
      if (!add->stored) add->receipt->id = 0;
    }
    committing_ = false;
    pending_changed_.notify_all();
  }
  error = mine.error;
  return mine.stored;
}

std::optional<Receipt> ReceiptStore::Previous(const Receipt& receipt, PreviousBasis& basis) {
  std::int64_t previous_id = 0;
  if (!receipt.reference.empty()) {
    basis = PreviousBasis::kReference;
    previous_id = PreviousWithReference(receipt.reference, receipt.id);
  } else {
    basis = PreviousBasis::kHardwareAddress;
    for (const Reading& reading : receipt.readings) {
      const std::string address = HardwareAddressOf(reading);
      if (address.empty()) continue;
      // The highest id wins: addresses last seen in receipts 12 and 40 give 40; 0 means none.
      previous_id = std::max(previous_id, PreviousWithHardwareAddress(address, receipt.id));
    }
  }
  if (previous_id == 0) return std::nullopt;
  return Find(previous_id);
}

}  // namespace machinedata::serve
