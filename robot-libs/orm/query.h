// Where-conditions of a query: texts with "?" placeholders and the values
// bound to them, joined by AND.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "robot-libs/orm/value.h"
#include "robot-libs/utils/error.h"

namespace tallowin::orm {

// One condition: a text with "?" placeholders and one argument per
// placeholder. A condition is a plain value: make it once and add it to as
// many queries as need it.
struct Condition {
  std::string text;
  std::vector<Arg> args;

  friend bool operator==(const Condition&, const Condition&) = default;
};

// An equality on an identifier column whose format has one "%s" in place of
// the identifier ("customer_id = %s"). An identifier of exactly 16 bytes is
// written into the text as a hexadecimal literal, "0x" and two upper-case
// digits a byte; any other length (0 included) is bound as a parameter
// ("customer_id = ?"), since MariaDB reads a bare "0x" as a column name.
Condition IdCondition(std::string_view format, std::string_view id_bytes);

// A statement text with the values bound to it, after rendering.
struct Statement {
  std::string sql;
  std::vector<Value> params;
};

// The conditions of a query. Copy a query to reuse it as the start of
// others.
class Query {
 public:
  Query& Where(std::string text, std::vector<Arg> args = {}) {
    conditions_.push_back(Condition{std::move(text), std::move(args)});
    return *this;
  }
  Query& Where(Condition c) {
    conditions_.push_back(std::move(c));
    return *this;
  }

  const std::vector<Condition>& conditions() const { return conditions_; }
  bool empty() const { return conditions_.empty(); }

  // " WHERE " and the conditions joined by " AND ", or "" without any. When
  // there are several, a condition holding AND or OR is put in parentheses.
  // A list bound to a "?" becomes one placeholder per element, in
  // parentheses unless the "?" already stands in them ("id IN ?" ->
  // "id IN (?,?)", "id in (?)" -> "id in (?,?)"); an empty list becomes NULL
  // ("id IN (NULL)"), which matches nothing. A "?" inside a quoted string
  // or identifier is not a placeholder. Fails when the placeholders and the
  // arguments of a condition do not pair up.
  Result<Statement> RenderWhere() const;

 private:
  std::vector<Condition> conditions_;
};

}  // namespace tallowin::orm
