// Table definitions in the MySQL dialect, as MariaDB and MySQL both accept
// them, made from a model's column table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/orm/model.h"
#include "robot-libs/orm/tag.h"
#include "robot-libs/utils/error.h"

namespace tallowin::orm {

// Identifiers are always quoted with backticks (`order`, `desc` and `type`
// are column names); a backtick inside is doubled.
std::string QuoteIdentifier(std::string_view name);

// One column as the table holds it.
struct ColumnDef {
  std::string name;
  std::string sql_type;    // as sent to the server, e.g. "binary(16)", "longblob"
  std::string definition;  // "`id` binary(16) NOT NULL DEFAULT (...)"
  TagSettings tag;
  const Column* column = nullptr;
};

struct IndexDef {
  std::string name;
  bool unique = false;
  std::vector<std::string> columns;
};

// The table of a model, its columns in member order.
struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;
  std::vector<IndexDef> indexes;  // in the order of their first column
};

// Reads every column's tag. The SQL type comes from the tag's "type" (with
// "bytea" becoming "longblob"), else from the member: see docs/record-store.md.
// A key default UUID_TO_BIN(UUID()) becomes UNHEX(REPLACE(UUID(),'-','')),
// which gives the same 16 bytes on servers without UUID_TO_BIN.
Result<TableDef> DefineTable(const Table& table);

// CREATE TABLE IF NOT EXISTS with the columns, the primary key and the
// indexes; `options` (e.g. "ENGINE=InnoDB DEFAULT CHARSET=utf8") follows the
// definition when not empty.
std::string CreateTableSQL(const TableDef& def, std::string_view options);
std::string AddColumnSQL(const TableDef& def, const ColumnDef& column);
std::string CreateIndexSQL(const TableDef& def, const IndexDef& index);

}  // namespace tallowin::orm
