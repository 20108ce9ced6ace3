/*
 * Turns table descriptions into MySQL-style DDL text. DefineTable parses each column's tag once
 * and collects column definitions, primary key and indexes in a TableDef; the SQL builders then
 * only assemble text from it. CreateTableSQL puts everything into one statement, while
 * AddColumnSQL and CreateIndexSQL produce the single pieces for a table that already exists.
 * Nothing here runs SQL. Names pass through QuoteIdentifier, but types, defaults and table options
 * are inserted as SQL text.
 */
#include "robot-libs/orm/ddl.h"

#include <algorithm>
#include <cctype>

namespace tallowin::orm {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Replaces every occurrence of `from` (matched regardless of case).
std::string ReplaceNoCase(const std::string& text, std::string_view from, std::string_view to) {
  // The search runs on lower-cased copies while output is cut from the original, so untouched text
  // keeps its case. Lower works byte by byte and preserves length, which makes the offsets valid
  // in both. `from` must not be empty, or pos would not advance.
  std::string lower = Lower(text);
  std::string lower_from = Lower(from);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = lower.find(lower_from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string SqlTypeOf(const Column& c, const TagSettings& tag) {
  // A type given in the tag overrides the one derived from the member; "bytea" in any case is
  // mapped to the binary type used for kBytes.
  if (!tag.type.empty()) {
    if (Lower(tag.type) == "bytea") return "longblob";
    return tag.type;
  }
  switch (c.kind) {
    case Kind::kInt32: return "int";
    case Kind::kInt64: return "bigint";
    case Kind::kUint32: return "int unsigned";
    case Kind::kUint64: return "bigint unsigned";
    case Kind::kFloat: return "float";
    case Kind::kDouble: return "double";
    case Kind::kBool: return "tinyint(1)";
    case Kind::kString:
      if (tag.size > 0) return "varchar(" + std::to_string(tag.size) + ")";
      // A key, an indexed or defaulted text column needs a bounded type.
      if (tag.primary_key || !tag.indexes.empty() || tag.default_value) return "varchar(191)";
      return "longtext";
    case Kind::kBytes: return "longblob";
    case Kind::kTime: return "datetime(6)";
    case Kind::kDuration: return "bigint";
    // DefineTable has already rejected a kCustom column without its custom entry, so the pointer
    // can be followed here.
    case Kind::kCustom: return std::string(c.custom->data_type);
  }
  return "longtext";
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    // Doubling keeps a backtick inside the quoted name: a`b becomes `a``b`.
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

Result<TableDef> DefineTable(const Table& table) {
  TableDef def;
  def.name = std::string(table.name);
  for (const Column& c : table.columns) {
    if (c.field == nullptr || (c.kind == Kind::kCustom && c.custom == nullptr)) {
      return Errorf("table %s: column %.*s has no member", def.name.c_str(), int(c.name.size()), c.name.data());
    }
    Result<TagSettings> tag = ParseTag(c.tag);
    if (!tag) return Error::Wrap("table " + def.name + ": ", tag.error());
    ColumnDef col;
    col.tag = *tag;
    // Points at the element of table.columns itself, so that storage must outlive the TableDef.
    col.column = &c;
    col.name = std::string(c.name);
    col.sql_type = SqlTypeOf(c, *tag);
    std::string d = QuoteIdentifier(col.name) + " " + col.sql_type;
    if (tag->not_null || tag->primary_key) d += " NOT NULL";
    if (tag->auto_increment) d += " AUTO_INCREMENT";
    if (tag->default_value) {
      // No quotes are added, so the default must already be valid SQL. The UUID call is rewritten
      // to strip the dashes and decode the 32 hex digits into 16 bytes; text around it is kept.
      d += " DEFAULT " + ReplaceNoCase(*tag->default_value, "UUID_TO_BIN(UUID())", "UNHEX(REPLACE(UUID(),'-',''))");
    }
    col.definition = d;
    if (tag->primary_key) def.primary_key.push_back(col.name);
    for (const IndexTag& ix : tag->indexes) {
      // An unnamed index on column email of table users becomes idx_users_email. Columns that give
      // the same name share one index and are listed in table order, which fixes the order of the
      // composite key.
      std::string name = ix.name.empty() ? "idx_" + def.name + "_" + col.name : ix.name;
      auto it = std::find_if(def.indexes.begin(), def.indexes.end(), [&](const IndexDef& i) { return i.name == name; });
      if (it == def.indexes.end()) {
        def.indexes.push_back(IndexDef{name, ix.unique, {col.name}});
      } else {
        // Each column sharing an index must agree on uniqueness; otherwise the result would depend
        // on which came first.
        if (it->unique != ix.unique)
          return Errorf("table %s: index %s is unique on one column only", def.name.c_str(), name.c_str());
        it->columns.push_back(col.name);
      }
    }
    for (const ColumnDef& other : def.columns) {
      if (other.name == col.name) return Errorf("table %s: column %s given twice", def.name.c_str(), col.name.c_str());
    }
    def.columns.push_back(std::move(col));
  }
  if (def.columns.empty()) return Errorf("table %s has no column", def.name.c_str());
  return def;
}

std::string CreateTableSQL(const TableDef& def, std::string_view options) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(def.name) + " (";
  bool first = true;
  // Columns, primary key and indexes share one comma-separated list, so the state of `first`
  // carries across all three groups.
  auto sep = [&] {
    if (!first) sql += ",";
    first = false;
  };
  for (const ColumnDef& c : def.columns) {
    sep();
    sql += c.definition;
  }
  auto list = [](const std::vector<std::string>& cols) {
    std::string s = "(";
    for (size_t i = 0; i < cols.size(); ++i) s += (i ? "," : "") + QuoteIdentifier(cols[i]);
    return s + ")";
  };
  if (!def.primary_key.empty()) {
    sep();
    sql += "PRIMARY KEY " + list(def.primary_key);
  }
  for (const IndexDef& ix : def.indexes) {
    sep();
    sql += std::string(ix.unique ? "UNIQUE INDEX " : "INDEX ") + QuoteIdentifier(ix.name) + " " + list(ix.columns);
  }
  sql += ")";
  // Follows the closing parenthesis unchanged, the place for table options such as ENGINE=InnoDB.
  if (!options.empty()) sql += " " + std::string(options);
  return sql;
}

// Reuses the full definition, including NOT NULL and DEFAULT. Primary key and index membership are
// not part of it; indexes need CreateIndexSQL.
std::string AddColumnSQL(const TableDef& def, const ColumnDef& column) {
  return "ALTER TABLE " + QuoteIdentifier(def.name) + " ADD COLUMN " + column.definition;
}

std::string CreateIndexSQL(const TableDef& def, const IndexDef& index) {
  std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + QuoteIdentifier(index.name) +
                    " ON " + QuoteIdentifier(def.name) + " (";
  for (size_t i = 0; i < index.columns.size(); ++i) sql += (i ? "," : "") + QuoteIdentifier(index.columns[i]);
  return sql + ")";
}

}  // namespace tallowin::orm
