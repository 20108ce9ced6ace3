/*
 * Checks how conditions are gathered in a Query and rendered as a WHERE clause with its
 * parameters. Where adds a condition with its arguments and can be chained; RenderWhere joins the
 * conditions with AND and returns the SQL and the values in placeholder order, or an error.
 * IdCondition builds a separate Condition, with the identifier either written into the text or
 * kept as an argument.
 */
#include "robot-libs/orm/query.h"

#include <gtest/gtest.h>

namespace tallowin::orm {
namespace {

std::string Bytes16(char fill) { return std::string(16, fill); }

TEST(OrmQuery, IdConditionWritesALiteralOnlyForSixteenBytes) {
  // The explicit length is needed because the last byte is zero.
  std::string id("\x12\x3e\x45\x67\xe8\x9b\x12\xd3\xa4\x56\x42\x66\x14\x17\x40\x00", 16);
  Condition c = IdCondition("customer_id = %s", id);
  EXPECT_EQ(c.text, "customer_id = 0x123E4567E89B12D3A456426614174000");
  EXPECT_TRUE(c.args.empty());
  EXPECT_EQ(IdCondition("next_version = %s", Bytes16('\xff')).text, "next_version = 0x" + std::string(32, 'F'));
  // Other lengths, the empty one included, replace %s by a placeholder and pass the bytes as a
  // blob.
  for (std::string other : {std::string(), std::string("\x01\x02\x03\x04", 4), std::string(17, 'a')}) {
    Condition b = IdCondition("map_id = %s", other);
    EXPECT_EQ(b.text, "map_id = ?") << other.size();
    ASSERT_EQ(b.args.size(), 1u);
    EXPECT_EQ(b.args[0].value(), Value::Blob(other));
  }
}

TEST(OrmQuery, RenderingJoinsAndExpands) {
  struct Case {
    const char* name;
    Query query;
    std::string sql;
    // Must match the question marks in sql in number and order, after lists are expanded.
    std::vector<Value> params;
  };
  std::vector<Case> cases;
  cases.push_back({"none", Query(), "", {}});
  {
    Query q;
    // One placeholder grows to one per list element, and the brackets are added only where the
    // condition has none.
    q.Where("id IN ?", {Arg::List({Value::Blob("a"), Value::Blob("b")})});
    cases.push_back({"list", q, " WHERE id IN (?,?)", {Value::Blob("a"), Value::Blob("b")}});
  }
  {
    Query q;
    q.Where("id in (?)", {Arg::List({Value::Blob("a"), Value::Blob("b")})});
    cases.push_back({"list in parentheses", q, " WHERE id in (?,?)", {Value::Blob("a"), Value::Blob("b")}});
  }
  {
    Query q;
    // An empty list becomes NULL, because IN () is no valid MySQL; IN (NULL) matches no row.
    q.Where("id IN ?", {Arg::List({})}).Where("id in (?)", {Arg::List({})});
    cases.push_back({"empty lists", q, " WHERE id IN (NULL) AND id in (NULL)", {}});
  }
  {
    Query q;
    // AND binds tighter than OR, so without the brackets the uuid test would apply to the second
    // half alone.
    q.Where("deleted = ? OR deleted is NULL", {0}).Where("uuid = ?", {"x"});
    cases.push_back({"or wrapped", q, " WHERE (deleted = ? OR deleted is NULL) AND uuid = ?", {0, "x"}});
  }
  {
    Query q;
    q.Where("deleted = ? OR deleted is NULL", {0});
    cases.push_back({"alone, not wrapped", q, " WHERE deleted = ? OR deleted is NULL", {0}});
  }
  {
    Query q;
    q.Where("a LIKE ? and b LIKE ?", {"%x%", "%y%"}).Where("NOT (deleted_at IS NULL)");
    cases.push_back({"and wrapped, not inside words",
                     q,
                     " WHERE (a LIKE ? and b LIKE ?) AND NOT (deleted_at IS NULL)",
                     {"%x%", "%y%"}});
  }
  {
    Query q;
    // The word brand contains "and" but is not wrapped, and the quoted question mark asks for no
    // value.
    q.Where("brand = ?", {"x"}).Where("name = 'what?'");
    cases.push_back({"quoted ? and words holding or/and", q, " WHERE brand = ? AND name = 'what?'", {"x"}});
  }
  for (const Case& c : cases) {
    Result<Statement> st = c.query.RenderWhere();
    ASSERT_TRUE(st) << c.name << ": " << st.error().message();
    EXPECT_EQ(st->sql, c.sql) << c.name;
    EXPECT_EQ(st->params, c.params) << c.name;
  }
}

// Copies of a query are independent: extending a or b leaves base with one condition. A repeated
// condition is kept twice.
TEST(OrmQuery, ConditionsAreReusable) {
  Condition live{"deleted_at IS NULL", {}};
  Query base;
  base.Where(live);
  Query a = base;
  a.Where("id = ?", {1});
  Query b = base;
  b.Where(live);
  EXPECT_EQ(base.conditions().size(), 1u);
  EXPECT_EQ(a.RenderWhere()->sql, " WHERE deleted_at IS NULL AND id = ?");
  EXPECT_EQ(b.RenderWhere()->sql, " WHERE deleted_at IS NULL AND deleted_at IS NULL");
}

// Too few values, too many values and an unclosed quote are reported when rendering, not by Where.
TEST(OrmQuery, MismatchedPlaceholdersFail) {
  Query few;
  few.Where("a = ? AND b = ?", {1});
  EXPECT_FALSE(few.RenderWhere());
  Query many;
  many.Where("a = ?", {1, 2});
  EXPECT_FALSE(many.RenderWhere());
  Query open;
  open.Where("a = 'x", {});
  EXPECT_FALSE(open.RenderWhere());
}

}  // namespace
}  // namespace tallowin::orm
