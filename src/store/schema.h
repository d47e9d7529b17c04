// The store's tables, created or brought up to date when a store is opened.
#pragma once

#include <string>

#include "store/store_dialect.h"

namespace machinedata::store {

// Creates the schema when it is missing or brings an older one up to date, in one transaction, and
// checks that the tables are this program's and that the store takes a write; false with the reason
// when the store was written by a newer schema, its tables are not this program's, or it cannot be
// written. A store that fails is left as it was.
bool PrepareSchema(StoreDialect& dialect, std::string& error);

}  // namespace machinedata::store
