// The cloud route table for whatever schema files are present: every pattern
// is its path's literal segments, and a pattern the check refuses stops the
// table with the check's error.
#include "schemas/routes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallowin::schemas {
namespace {

// Drops the leading slash and splits the rest, so "/a/b" gives {"a", "b"}. The path must not be
// empty, since substr(1) would throw. A trailing slash adds no segment, but a doubled one inside
// the path gives an empty segment.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path.substr(1));
  for (std::string s; std::getline(in, s, '/');) out.push_back(s);
  return out;
}

TEST(CloudRouteTable, PatternsAreTheLiteralSegmentsOfThePaths) {
  Result<const RouteTable*> table = CloudRouteTable();
  ASSERT_TRUE(table.ok()) << table.error().message();
  EXPECT_EQ(CloudRouteTable().value(), table.value());  // built once
  size_t bindings = 0;
  // The comparison adds 1 or 0, which counts the bindings of the cloud group alone.
  for (const RouteBinding& b : RouteBindings()) bindings += b.file.group() == Group::kCloud;
  ASSERT_EQ((*table)->size(), bindings);
  // Without this, an empty table would pass the loop below unexamined.
  ASSERT_GT(bindings, 0u);
  for (const RouteEntry& e : **table) {
    SCOPED_TRACE(e.http_method + " " + e.path);
    EXPECT_TRUE(e.http_method == "GET" || e.http_method == "POST");
    EXPECT_TRUE(e.body == "*" || e.body.empty());
    std::vector<std::string> segments = Segments(e.path);
    EXPECT_EQ(segments.size(), 5u);
    std::vector<int> ops;
    // Each segment adds a pair: op code 2, then its index in the pool. Five segments give 2,0,
    // 2,1, 2,2, 2,3, 2,4.
    for (size_t i = 0; i < segments.size(); ++i) ops.insert(ops.end(), {2, static_cast<int>(i)});
    EXPECT_EQ(e.pattern.ops, ops);
    EXPECT_EQ(e.pattern.pool, segments);
    EXPECT_TRUE(e.pattern.vars.empty());
    EXPECT_EQ(e.pattern.stack_size, 5);
    EXPECT_EQ(e.pattern.tail_len, 0);
    EXPECT_EQ(e.pattern.verb, "");
    EXPECT_TRUE(e.pattern.assume_colon_verb);
    // Query parameters fill every request that takes no body; nothing is
    // bound from the path, so no field is kept from them.
    EXPECT_EQ(e.filter.has_value(), e.body.empty() && e.method != "GetRobotList" && e.method != "GetDefaultRobot" &&
                                        e.method != "RobotStatusTopic");
    if (e.filter) {
      EXPECT_TRUE(e.filter->encoding.empty());
      EXPECT_TRUE(e.filter->base.empty());
      EXPECT_TRUE(e.filter->check.empty());
    }
  }
}

TEST(CloudRouteTable, ARefusedPatternStopsTheTable) {
  std::vector<RouteBinding> bindings = RouteBindings();
  ASSERT_FALSE(bindings.empty());
  // One binding is left, so an error below can only come from the entry being changed.
  bindings.erase(bindings.begin() + 1, bindings.end());
  Result<RouteTable> good = BuildRouteTable(bindings);
  ASSERT_TRUE(good.ok()) << good.error().message();
  // The odd positions of `ops` are operands, so this points operation 0 at pool entry 7.
  bindings[0].ops[1] = 7;
  Result<RouteTable> bad = BuildRouteTable(bindings);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Pattern initialization failed: operand 7 of operation 0 is outside the pool of " +
                                       std::to_string(bindings[0].pool.size()));
  // The bad operand is still in place, so the message also shows that the version is checked
  // before the operations.
  bindings[0].version = 2;
  EXPECT_EQ(BuildRouteTable(bindings).error().message(),
            "Pattern initialization failed: unsupported op-code version 2");
}

TEST(CloudRouteTable, FiltersKeepTheFieldsThePathAndBodyBind) {
  RouteBinding b = RouteBindings().front();
  b.has_filter = true;
  // A dotted path is split at its dots: "book.id" excludes {"book", "id"}, but not its prefix
  // {"book"}, so other fields of book stay open to the query.
  b.filter_paths = {"name", "book.id"};
  Result<RouteTable> table = BuildRouteTable({b});
  ASSERT_TRUE(table.ok());
  const auto& filter = (*table)[0].filter;
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->Excludes(std::vector<std::string>{"book", "id"}));
  EXPECT_TRUE(filter->Excludes(std::vector<std::string>{"name"}));
  EXPECT_FALSE(filter->Excludes(std::vector<std::string>{"book"}));
}

}  // namespace
}  // namespace tallowin::schemas
