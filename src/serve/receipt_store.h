// The received texts: one SQLite file (WAL), whose schema the program creates and versions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decode/machine_line_shape.h"
#include "decode/paste_decoder.h"

struct sqlite3;

namespace machinedata::serve {

struct Receipt {
  std::int64_t id = 0;
  std::string received_at;  // UTC, ISO 8601, e.g. 2026-12-13T21:42:21Z
  std::string reference;
  std::string client_address;
  DecodeStatus status = DecodeStatus::kDecoded;  // or kAmbiguous
  // The machine line, or every reading of an ambiguous text.
  std::vector<Reading> readings;
  // The text exactly as it was received, so that a later decoder can read it again.
  std::string text;

  std::vector<std::string> Lines() const;
};

struct ReceiptFilter {
  std::string reference;         // exact; empty for any
  std::string hardware_address;  // exact, in any reading; empty for any
};

// Why the previous receipt was chosen: the same reference, or (without one) the same hardware
// address.
enum class PreviousBasis { kReference, kHardwareAddress };

class ReceiptStore {
 public:
  // Opens the store, creating the file (mode 0600) and its schema when they are missing; null with
  // the reason when it cannot be opened or written, was written by a newer schema, or lacks the
  // tables and columns this program uses.
  static std::unique_ptr<ReceiptStore> Open(const std::string& path, std::string& error);
  ~ReceiptStore();
  ReceiptStore(const ReceiptStore&) = delete;
  ReceiptStore& operator=(const ReceiptStore&) = delete;

  // Stores the receipt, setting its id and time; true only once its rows are committed. Receipts
  // added at the same time from several threads are committed together, with one sync of the
  // file for all of them.
  bool Add(Receipt& receipt, std::string& error);

  std::optional<Receipt> Find(std::int64_t id);

  // Receipts newest first, skipping offset of them; total gets how many match the filter.
  std::vector<Receipt> List(const ReceiptFilter& filter, int offset, int limit,
                            std::int64_t& total);

  // The newest receipt before this one with the same reference, or without a reference one that
  // shares a hardware address with it.
  std::optional<Receipt> Previous(const Receipt& receipt, PreviousBasis& basis);

  // How the store keeps what it commits, as SQLite reports it for this connection, e.g.
  // "journal_mode=wal synchronous=2" (2: FULL, a sync at every commit).
  std::string Durability();

  // The schema version this program writes.
  static constexpr int kSchemaVersion = 1;

 private:
  struct PendingAdd {
    Receipt* receipt = nullptr;
    bool done = false;
    bool stored = false;
    std::string error;
  };

  explicit ReceiptStore(sqlite3* database) : database_(database) {}
  bool LoadLines(Receipt& receipt);
  bool InsertReceipt(Receipt& receipt);
  void CommitBatch(const std::vector<PendingAdd*>& batch);

  std::mutex mutex_;  // the connection
  sqlite3* database_;

  // Receipts waiting for the next commit; one waiting thread at a time commits all of them.
  std::mutex pending_mutex_;
  std::condition_variable pending_changed_;
  std::vector<PendingAdd*> pending_;
  bool committing_ = false;
};

// The hardware address of a reading: its fact, or the first piece of a line that is not a machine
// line.
std::string HardwareAddressOf(const Reading& reading);

}  // namespace machinedata::serve
