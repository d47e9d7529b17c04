// A SQLite store damaged for the fault tests: every page zeroed but those of its schema, so that it
// passes the start-up checks (which read only the schema) and every other read fails.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace machinedata::testing_support {

// False when the file cannot be read or its schema's pages are not found.
inline bool ZeroPagesButTheSchema(const std::string& path) {
  std::set<long> schema;
  sqlite3* database = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(database,
                         "SELECT pageno FROM dbstat WHERE name IN ('sqlite_schema', "
                         "'sqlite_master')",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) schema.insert(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  constexpr std::size_t kPage = 4096;
  if (schema.empty() || bytes.size() < 3 * kPage) return false;
  for (std::size_t page = 1; page * kPage <= bytes.size(); ++page) {
    if (schema.count(static_cast<long>(page)) == 0) {
      std::fill_n(bytes.begin() + static_cast<long>((page - 1) * kPage), kPage, '\0');
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

}  // namespace machinedata::testing_support
