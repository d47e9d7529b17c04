// Opening the receipt store for a command of pasteline (native builds).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "store/receipt_store.h"

namespace machinedata::cli {

// The store at the location, or null after saying why on standard error as "pasteline COMMAND:
// ...". deadline: how long a database's statement or connection attempt may take.
std::unique_ptr<store::ReceiptStore> OpenStoreFor(
    const char* command, const std::string& location, int connections,
    std::chrono::milliseconds deadline = store::ReceiptStore::kDefaultDeadline);

// The same for a store that must exist already: a mistyped file name is an error, not a new
// empty store. A database address is left to the opening to refuse.
std::unique_ptr<store::ReceiptStore> OpenExistingStoreFor(const char* command,
                                                          const std::string& location);

}  // namespace machinedata::cli
