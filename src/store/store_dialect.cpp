// The shared statements written in a dialect's own words: each parameter's mark as its
// placeholder, copied for each place where the dialect cannot reuse one, and the ids RETURNING
// would answer asked of the connection where the dialect has no RETURNING.
#include "store/store_dialect.h"

#include <cctype>

namespace machinedata::store {

void WriteInDialect(const SqlFeatures& features, const std::string& sql,
                    const SqlParameters& parameters, std::string& native, SqlParameters& given) {
  native.clear();
  native.reserve(sql.size());
  bool quoted = false;
  for (std::size_t at = 0; at < sql.size(); ++at) {
    const char c = sql[at];
    if (c == '\'') quoted = !quoted;
    if (quoted || c != '$' || at + 1 == sql.size() ||
        !std::isdigit(static_cast<unsigned char>(sql[at + 1]))) {
      native += c;
      continue;
    }
    int number = 0;
    while (at + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[at + 1]))) {
      number = number * 10 + (sql[++at] - '0');
    }
    if (features.reuses_placeholders) {
      native += features.placeholder(number);
      continue;
    }
    // A mark past the parameters given is left for the database to refuse, as it would be.
    if (number >= 1 && number <= parameters.count()) given.Add(parameters.values()[number - 1]);
    native += features.placeholder(given.count());
  }
}

bool SqlSession::Run(const std::string& sql, const SqlParameters& parameters, SqlRows* rows) {
  std::string native;
  SqlParameters given;
  WriteInDialect(features_, sql, parameters, native, given);
  return RunNative(native, features_.reuses_placeholders ? parameters : given, rows);
}

bool SqlSession::AskInteger(const char* query, std::int64_t& value) {
  SqlRows rows;
  if (query == nullptr || !RunNative(query, {}, &rows) || rows.size() != 1) return false;
  value = rows.Integer(0, 0);
  return true;
}

bool SqlSession::Insert(const std::string& sql, const SqlParameters& parameters, std::int64_t& id) {
  if (!features_.returning) {
    return Run(sql, parameters) && AskInteger(features_.last_inserted_id, id);
  }
  SqlRows added;
  if (!Run(sql + " RETURNING id", parameters, &added) || added.size() != 1) return false;
  id = added.Integer(0, 0);
  return true;
}

bool SqlSession::Update(const std::string& sql, const SqlParameters& parameters,
                        std::int64_t& changed) {
  if (!features_.returning) {
    return Run(sql, parameters) && AskInteger(features_.changed_rows, changed);
  }
  SqlRows rows;
  if (!Run(sql + " RETURNING id", parameters, &rows)) return false;
  changed = rows.size();
  return true;
}

}  // namespace machinedata::store
