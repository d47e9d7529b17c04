// Receipts added at the same time, committed together in one transaction.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"
#include "store/store_dialect.h"

namespace machinedata::store {

// One receipt waiting for the commit of its batch.
struct PendingAdd {
  Receipt* receipt = nullptr;
  bool done = false;
  bool stored = false;
  std::string error;
};

// Commits the batch, setting each one's stored, id or error. None counts as stored before the
// commit has succeeded; one the database refuses is refused alone.
void CommitBatch(StoreDialect& dialect, const std::vector<PendingAdd*>& batch);

}  // namespace machinedata::store
