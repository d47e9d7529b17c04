// Statement parameters and answer rows, shared by both dialects.
#include "store/sql_values.h"

#include <utility>

namespace machinedata::store {

// Each of these adders appends one value and returns the same object, so calls chain and their
// order sets the numbers: Integer(7).Text("a") fills $1, then $2.
SqlParameters& SqlParameters::Text(const std::string& text) {
  values_.push_back({Kind::kText, false, text, 0});
  return *this;
}

SqlParameters& SqlParameters::Bytes(const std::string& bytes) {
  values_.push_back({Kind::kBytes, false, bytes, 0});
  return *this;
}

// An empty string becomes NULL here but keeps its kind; Bytes stores it as an empty value that is
// not null.
SqlParameters& SqlParameters::BytesOrNull(const std::string& bytes) {
  values_.push_back({Kind::kBytes, bytes.empty(), bytes, 0});
  return *this;
}

SqlParameters& SqlParameters::Integer(std::int64_t integer) {
  values_.push_back({Kind::kInteger, false, {}, integer});
  return *this;
}

SqlParameters& SqlParameters::Null(Kind kind) {
  values_.push_back({kind, true, {}, 0});
  return *this;
}

SqlParameters& SqlParameters::Add(const Value& value) {
  values_.push_back(value);
  return *this;
}

// Placeholders(3, 2) gives "$3, $4"; a count of 0 gives an empty string.
std::string Placeholders(int first, int count) {
  std::string list;
  for (int number = first; number < first + count; ++number) {
    list += (number > first ? ", $" : "$") + std::to_string(number);
  }
  return list;
}

// The cell joins the last row, so StartRow must have been called first: back() on no rows is
// undefined.
void SqlRows::AddBytes(std::string bytes) {
  Cell cell;
  cell.null = false;
  cell.bytes = std::move(bytes);
  rows_.back().push_back(std::move(cell));
}

void SqlRows::AddInteger(std::int64_t integer) {
  Cell cell;
  cell.null = false;
  cell.is_integer = true;
  cell.integer = integer;
  rows_.back().push_back(std::move(cell));
}

// at() throws std::out_of_range for a row or column the answer lacks.
std::int64_t SqlRows::Integer(int row, int column) const {
  const Cell& cell = rows_.at(row).at(column);
  return cell.is_integer ? cell.integer : 0;
}

// A NULL cell reads like empty bytes here; only IsNull tells them apart.
std::string SqlRows::Bytes(int row, int column) const {
  const Cell& cell = rows_.at(row).at(column);
  return cell.is_integer ? std::to_string(cell.integer) : cell.bytes;
}

}  // namespace machinedata::store
