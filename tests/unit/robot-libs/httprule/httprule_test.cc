// The route-template compiler, the checked pattern and the query-parameter
// filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot-libs/httprule/pattern.h"
#include "robot-libs/httprule/query_filter.h"
#include "robot-libs/httprule/template.h"

namespace tallowin::httprule {
namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// One template with what Compile must make of it and what NewRoutePattern must then derive from
// those op codes.
struct Accepted {
  const char* tmpl;
  // Pairs of code and operand. As the cases show, 1 pushes one segment for "*", 2 pushes the
  // literal at a pool index, 3 pushes the rest of the path for "**", 4 joins that many pushed
  // segments and 5 captures the result under the name at a pool index.
  Ints ops;
  // Literals and variable names share this pool, and a repeated string is stored once: "/v1/a/a"
  // uses index 1 twice.
  Strings pool;
  const char* verb;
  Strings fields;
  int stack_size;
};

TEST(TemplateCompiler, AcceptedTemplates) {
  const Accepted cases[] = {
      {"/api/v1/gorm/alert/create",
       {2, 0, 2, 1, 2, 2, 2, 3, 2, 4},
       {"api", "v1", "gorm", "alert", "create"},
       "",
       {},
       5},
      {"/*", {1, 0}, {}, "", {}, 1},
      {"/v1/*", {2, 0, 1, 0}, {"v1"}, "", {}, 2},
      {"/v1/**", {2, 0, 3, 0}, {"v1"}, "", {}, 2},
      {"/v1/a/a", {2, 0, 2, 1, 2, 1}, {"v1", "a"}, "", {}, 3},
      {"/v1/{name}", {2, 0, 1, 0, 4, 1, 5, 1}, {"v1", "name"}, "", {"name"}, 2},
      {"/v1/{name=shelves/*/books/*}",
       {2, 0, 2, 1, 1, 0, 2, 2, 1, 0, 4, 4, 5, 3},
       {"v1", "shelves", "books", "name"},
       "",
       {"name"},
       5},
      {"/v1/{book.name=**}:undelete", {2, 0, 3, 0, 4, 1, 5, 1}, {"v1", "book.name"}, "undelete", {"book.name"}, 2},
      {"/v1/{a}/{b=x/**}", {2, 0, 1, 0, 4, 1, 5, 1, 2, 2, 3, 0, 4, 2, 5, 3}, {"v1", "a", "x", "b"}, "", {"a", "b"}, 3},
      {"/v1/messages:batchGet", {2, 0, 2, 1}, {"v1", "messages"}, "batchGet", {}, 2},
      {"/v1/%E4%b8-._~!$&'()+,;@", {2, 0, 2, 1}, {"v1", "%E4%b8-._~!$&'()+,;@"}, "", {}, 2},
      {"/v1/{_x.y_1}", {2, 0, 1, 0, 4, 1, 5, 1}, {"v1", "_x.y_1"}, "", {"_x.y_1"}, 2},
  };
  for (const Accepted& c : cases) {
    // Adds the template to every failure in this round, as the checks below do not print it
    // themselves.
    SCOPED_TRACE(c.tmpl);
    Result<CompiledTemplate> got = Compile(c.tmpl);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->version, 1);
    EXPECT_EQ(got->ops, c.ops);
    EXPECT_EQ(got->pool, c.pool);
    EXPECT_EQ(got->verb, c.verb);
    EXPECT_EQ(got->fields, c.fields);
    // What the compiler writes, the pattern check takes.
    Result<RoutePattern> p = NewRoutePattern(got->version, got->ops, got->pool, got->verb, {true});
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->vars, c.fields);
    EXPECT_EQ(p->stack_size, c.stack_size);
    // The compiler takes "**" only as the last segment, so its patterns have nothing after the
    // rest of the path.
    EXPECT_EQ(p->tail_len, 0);
    EXPECT_EQ(p->verb, c.verb);
    EXPECT_TRUE(p->assume_colon_verb);
  }
}

// Offsets count bytes from 0 and point at the place that explains the error: the opening brace of
// an unterminated or repeated variable, the first "*" of a misplaced "**", the "%" of a bad
// escape. In "/a/{b}/{b}" the second brace is byte 7.
TEST(TemplateCompiler, RefusedTemplates) {
  struct Refused {
    const char* tmpl;
    const char* error;
  };
  const Refused cases[] = {
      {"", "empty template at byte 0"},
      {"api/v1", "a template begins with \"/\" at byte 0"},
      {"/", "empty segment at byte 1"},
      {"/a//b", "empty segment at byte 3"},
      {"/a/", "empty segment at byte 3"},
      {"/a/**/b", "\"**\" must be the last segment at byte 3"},
      {"/{x=**}/b", "\"**\" must be the last segment at byte 4"},
      {"/{x=a/**/b}", "\"**\" must be the last segment at byte 6"},
      {"/a/{b", "unterminated variable at byte 3"},
      {"/a/{b=c", "unterminated variable at byte 3"},
      {"/a/{b={c}}", "a variable inside a variable at byte 6"},
      {"/a/{}", "a field name expected at byte 4"},
      {"/a/{1b}", "a field name expected at byte 4"},
      {"/a/{b.}", "a field name expected at byte 6"},
      {"/a/{b=}", "empty segment at byte 6"},
      {"/a/{b}/{b}", "variable \"b\" bound twice at byte 7"},
      {"/a:", "empty verb at byte 3"},
      {"/a:b:c", "unexpected ':' at byte 4"},
      {"/a/{b=c:d}", "unexpected ':' at byte 7"},
      {"/a*b", "unexpected '*' at byte 2"},
      {"/**a", "unexpected '*' at byte 1"},
      {"/a/b}", "unexpected '}' at byte 4"},
      {"/a/%zz", "\"%\" without two hexadecimal digits at byte 3"},
      {"/a/%4", "\"%\" without two hexadecimal digits at byte 3"},
      {"/a b", "unexpected ' ' at byte 2"},
      {"/a?x=1", "unexpected '?' at byte 2"},
      {"/a=b", "unexpected '=' at byte 2"},
      {"/a/{b c}", "unexpected ' ' at byte 5"},
  };
  for (const Refused& c : cases) {
    Result<CompiledTemplate> got = Compile(c.tmpl);
    ASSERT_FALSE(got.ok()) << c.tmpl;
    EXPECT_EQ(got.error().message(), "template \"" + std::string(c.tmpl) + "\": " + c.error) << c.tmpl;
  }
  // Bytes outside printable ASCII are quoted. A NUL is no literal character
  // anywhere: in a segment, a verb or a variable's segments.
  using namespace std::string_literals;
  // These inputs are std::string values so that bytes after a NUL reach Compile. "/\0" is refused
  // at byte 1 for its NUL, whereas a bare "/" is an empty segment.
  const std::pair<std::string, const char*> quoted[] = {
      {"/a\n"s, "template \"/a\\n\": unexpected '\\n' at byte 2"},
      {"/\0"s, "template \"/\\x00\": unexpected '\\x00' at byte 1"},
      {"/a\0b"s, "template \"/a\\x00b\": unexpected '\\x00' at byte 2"},
      {"/a:\0"s, "template \"/a:\\x00\": empty verb at byte 3"},
      {"/a:v\0"s, "template \"/a:v\\x00\": unexpected '\\x00' at byte 4"},
      {"/{b=\0}"s, "template \"/{b=\\x00}\": unexpected '\\x00' at byte 4"},
      {"/{b=c\0}"s, "template \"/{b=c\\x00}\": unexpected '\\x00' at byte 5"},
  };
  for (const auto& [tmpl, error] : quoted) {
    Result<CompiledTemplate> got = Compile(tmpl);
    ASSERT_FALSE(got.ok()) << error;
    EXPECT_EQ(got.error().message(), error);
  }
}

// NewRoutePattern takes hand-written op codes too, so it checks them itself. Operation numbers in
// the errors count pairs from 0, not single integers. The check follows the stack as it goes: {1,
// 0, 4, 2} pushes one segment and then asks to join two.
TEST(RoutePattern, RefusedOpCodes) {
  struct Refused {
    int version;
    Ints ops;
    Strings pool;
    const char* error;
  };
  const Refused cases[] = {
      {2, {2, 0}, {"a"}, "unsupported op-code version 2"},
      {1, {2}, {"a"}, "odd number of op codes (1)"},
      {1, {6, 0}, {}, "operation 0 has the unknown code 6"},
      {1, {-1, 0}, {}, "operation 0 has the unknown code -1"},
      {1, {2, 0, 2, 1}, {"a"}, "operand 1 of operation 1 is outside the pool of 1"},
      {1, {2, -1}, {"a"}, "operand -1 of operation 0 is outside the pool of 1"},
      {1, {1, 0, 4, 2}, {}, "operation 1 joins 2 segments of 1 pushed"},
      {1, {1, 0, 4, 0}, {}, "operation 1 joins 0 segments of 1 pushed"},
      {1, {5, 0}, {"x"}, "operation 0 captures with nothing pushed"},
      {1, {1, 0, 5, 3}, {"x"}, "operand 3 of operation 1 is outside the pool of 1"},
      {1, {3, 0, 3, 0}, {}, "operation 1: a second \"rest of the path\""},
      {1, {1, 0, 5, 0, 1, 0, 5, 0}, {"x"}, "operation 3 captures \"x\" a second time"},
  };
  for (const Refused& c : cases) {
    Result<RoutePattern> got = NewRoutePattern(c.version, c.ops, c.pool, "", {});
    ASSERT_FALSE(got.ok()) << c.error;
    // Unlike Compile's errors, these carry no template text, so the whole message is compared as
    // it stands.
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(RoutePattern, KeepsWhatItWasGiven) {
  // A tail after the rest of the path counts its segments; no-ops push nothing.
  const Ints ops = {0, 0, 3, 0, 2, 0, 1, 0, 4, 2, 5, 1};
  Result<RoutePattern> p = NewRoutePattern(1, ops, Strings{"a", "v"}, "get", {false});
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->ops, ops);
  EXPECT_EQ(p->pool, (Strings{"a", "v"}));
  EXPECT_EQ(p->vars, Strings{"v"});
  // After the no-op, the rest of the path, "a" and one more segment are pushed, which makes 3.
  // Joining two and capturing "v" only lowers the height.
  EXPECT_EQ(p->stack_size, 3);
  // The literal "a" and the single segment come after the rest of the path, so a matcher has to
  // leave two segments for them.
  EXPECT_EQ(p->tail_len, 2);
  EXPECT_EQ(p->verb, "get");
  EXPECT_FALSE(p->assume_colon_verb);
  // An empty program is a valid pattern.
  EXPECT_TRUE(NewRoutePattern(1, {}, {}, "", {}).ok());
}

// With no paths the tables are empty, so Excludes must answer without indexing into them.
TEST(QueryParamFilter, EmptySetHasEmptyTables) {
  QueryParamFilter f = NewQueryParamFilter({});
  EXPECT_TRUE(f.encoding.empty());
  EXPECT_TRUE(f.base.empty());
  EXPECT_TRUE(f.check.empty());
  EXPECT_FALSE(f.Excludes(Strings{"a"}));
  EXPECT_FALSE(f.Excludes(Strings{}));
}

TEST(QueryParamFilter, ExcludesThePathsAndWhatLiesUnderThem) {
  QueryParamFilter f = NewQueryParamFilter({{"name"}, {"book", "id"}, {"book", "shelf", "id"}, {"id"}});
  // Names are numbered from 1 in the order they first appear across the paths; "id" keeps 3 from
  // its first use in "book.id".
  EXPECT_EQ(f.encoding, (std::map<std::string, int>{{"name", 1}, {"book", 2}, {"id", 3}, {"shelf", 4}}));
  // The two tables are parallel, as in a double-array trie, so one index has to be valid in both.
  ASSERT_EQ(f.base.size(), f.check.size());
  EXPECT_EQ(f.check[0], -1);
  struct Case {
    Strings path;
    bool excluded;
  };
  // A path is excluded when it equals a listed path or continues one. "book" and "book.shelf" are
  // only beginnings of listed paths and stay, and "shelf.id" stays because matching starts at the
  // first name.
  const Case cases[] = {
      {{"name"}, true},
      {{"name", "x"}, true},
      {{"id"}, true},
      {{"book", "id"}, true},
      {{"book", "shelf", "id"}, true},
      {{"book", "shelf", "id", "x"}, true},
      {{"book"}, false},
      {{"book", "shelf"}, false},
      {{"book", "name"}, false},
      {{"shelf", "id"}, false},
      {{"title"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // Serves only the failure message.
    std::string joined;
    for (const auto& s : c.path) joined += s + ".";
    EXPECT_EQ(f.Excludes(c.path), c.excluded) << joined;
  }
}

}  // namespace
}  // namespace tallowin::httprule
