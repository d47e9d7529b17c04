// A table's columns written down once, each with the field of its record it maps to: the SELECT
// list, the reading of a row, the INSERT and the copy of the table are all made from that one list,
// so that a column added there reaches every one of them.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "store/sql_values.h"

namespace machinedata::store {

template <typename Record>
struct TableColumn {
  const char* name;
  SqlParameters::Kind kind;
  // The field from the row's value in the column, and the field as the next parameter.
  void (*read)(const SqlRows& rows, int row, int column, Record& record);
  void (*bind)(const Record& record, SqlParameters& parameters);
  // Written by INSERT; not: numbered by the database, or left to its default until changed.
  bool inserted = true;
};

template <typename Record>
struct TableColumns {
  const char* table;
  std::vector<TableColumn<Record>> columns;

  // "table.a, table.b, ...": every column, in the order Read takes them.
  std::string SelectList() const {
    std::string list;
    for (const TableColumn<Record>& column : columns) {
      list += (list.empty() ? "" : ", ") + std::string(table) + "." + column.name;
    }
    return list;
  }
  // The record's fields from the row, its columns from first on.
  void Read(const SqlRows& rows, int row, int first, Record& record) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns[i].read(rows, row, first + static_cast<int>(i), record);
    }
  }
  // "INSERT INTO table (a, b) VALUES ($1, $2)" of the inserted columns, and their values; every
  // column, the database's numbers too, for a copy that keeps them. With several rows, "($1, $2),
  // ($3, $4), ...", their values added one row after the other.
  std::string Insert(bool every_column = false, int rows = 1) const {
    std::string names;
    int count = 0;
    for (const TableColumn<Record>& column : columns) {
      if (!column.inserted && !every_column) continue;
      names += (names.empty() ? "" : ", ") + std::string(column.name);
      ++count;
    }
    std::string values;
    for (int row = 0; row < rows; ++row) {
      values += (row > 0 ? ", (" : "(") + Placeholders(row * count + 1, count) + ")";
    }
    return std::string("INSERT INTO ") + table + " (" + names + ") VALUES " + values;
  }
  SqlParameters Values(const Record& record, bool every_column = false) const {
    SqlParameters parameters;
    AddValues(record, parameters, every_column);
    return parameters;
  }
  void AddValues(const Record& record, SqlParameters& parameters, bool every_column = false) const {
    for (const TableColumn<Record>& column : columns) {
      if (column.inserted || every_column) column.bind(record, parameters);
    }
  }
};

template <typename Member>
struct MemberOf;
template <typename Record, typename Field>
struct MemberOf<Field Record::*> {
  using RecordType = Record;
  using FieldType = Field;
};

// The column of a record's field: a text for a string, an integer for a number or a flag.
template <auto field>
TableColumn<typename MemberOf<decltype(field)>::RecordType> FieldColumn(const char* name,
                                                                        bool inserted = true) {
  using Record = typename MemberOf<decltype(field)>::RecordType;
  using Field = typename MemberOf<decltype(field)>::FieldType;
  if constexpr (std::is_same_v<Field, std::string>) {
    return {name, SqlParameters::Kind::kText,
            [](const SqlRows& rows, int row, int column, Record& record) {
              record.*field = rows.Bytes(row, column);
            },
            [](const Record& record, SqlParameters& parameters) { parameters.Text(record.*field); },
            inserted};
  } else if constexpr (std::is_same_v<Field, bool>) {
    return {name, SqlParameters::Kind::kInteger,
            [](const SqlRows& rows, int row, int column, Record& record) {
              record.*field = rows.Integer(row, column) != 0;
            },
            [](const Record& record, SqlParameters& parameters) {
              parameters.Integer(record.*field ? 1 : 0);
            },
            inserted};
  } else {
    static_assert(std::is_integral_v<Field>);
    return {name, SqlParameters::Kind::kInteger,
            [](const SqlRows& rows, int row, int column, Record& record) {
              record.*field = static_cast<Field>(rows.Integer(row, column));
            },
            [](const Record& record, SqlParameters& parameters) {
              parameters.Integer(static_cast<std::int64_t>(record.*field));
            },
            inserted};
  }
}

// The column of a record's bytes, kept exactly; NULL for none when empty_is_null.
template <auto field>
TableColumn<typename MemberOf<decltype(field)>::RecordType> BytesColumn(
    const char* name, bool empty_is_null = false) {
  using Record = typename MemberOf<decltype(field)>::RecordType;
  const auto read = [](const SqlRows& rows, int row, int column, Record& record) {
    record.*field = rows.Bytes(row, column);
  };
  if (empty_is_null) {
    return {name, SqlParameters::Kind::kBytes, read,
            [](const Record& record, SqlParameters& parameters) {
              parameters.BytesOrNull(record.*field);
            }};
  }
  return {name, SqlParameters::Kind::kBytes, read,
          [](const Record& record, SqlParameters& parameters) { parameters.Bytes(record.*field); }};
}

}  // namespace machinedata::store
