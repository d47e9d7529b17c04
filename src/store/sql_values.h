// What goes into a statement and what comes out, the same for SQLite and PostgreSQL: parameters
// by kind, and the rows a query gave, each value bytes or an integer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machinedata::store {

// A statement's parameters, marked $1, $2, ... in the order they are added.
class SqlParameters {
 public:
  enum class Kind { kText, kBytes, kInteger };
  struct Value {
    Kind kind = Kind::kText;
    bool null = false;
    std::string bytes;  // a text or bytes value
    std::int64_t integer = 0;
  };

  SqlParameters& Text(const std::string& text);
  SqlParameters& Bytes(const std::string& bytes);
  // NULL when there are no bytes.
  SqlParameters& BytesOrNull(const std::string& bytes);
  SqlParameters& Integer(std::int64_t integer);
  SqlParameters& Null(Kind kind);
  SqlParameters& Add(const Value& value);

  int count() const { return static_cast<int>(values_.size()); }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::vector<Value> values_;
};

// The marks "$first, $first+1, ..." of count parameters.
std::string Placeholders(int first, int count);

// The rows of a query's answer.
class SqlRows {
 public:
  void StartRow() { rows_.emplace_back(); }
  void AddNull() { rows_.back().push_back(Cell{}); }
  void AddBytes(std::string bytes);
  void AddInteger(std::int64_t integer);

  int size() const { return static_cast<int>(rows_.size()); }
  // 0 for NULL or bytes.
  std::int64_t Integer(int row, int column) const;
  // Empty for NULL; an integer written out in decimal.
  std::string Bytes(int row, int column) const;
  bool IsNull(int row, int column) const { return rows_.at(row).at(column).null; }

 private:
  struct Cell {
    bool null = true;
    bool is_integer = false;
    std::int64_t integer = 0;
    std::string bytes;
  };
  std::vector<std::vector<Cell>> rows_;
};

}  // namespace machinedata::store
