// Where a store is, as the user gives it: a PostgreSQL address told from a SQLite file name, and
// the location as messages may show it, without its password.
#pragma once

#include <string>
#include <string_view>

namespace machinedata::store {

// A postgresql:// or postgres:// URI, its scheme in any letter case (RFC 3986).
bool IsDatabaseAddress(std::string_view location);

// The database address with its scheme in lower case, the only way libpq takes it.
std::string LibpqAddress(std::string_view location);

// "host=db password=..." and the like: libpq's keyword form, which is not taken as a file name.
bool IsKeywordConnectionString(std::string_view location);

// The text, a store's location or a message that repeats one, with every password in it shown as
// "***": the password in a URI's user information, and the value of a key that ends in
// "password" (in any case) in a URI's query or a keyword string, quoted or not.
std::string WithPasswordsHidden(std::string_view text);

}  // namespace machinedata::store
