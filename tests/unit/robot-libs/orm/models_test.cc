// The tests' own records through the shared checks: conversions against the
// oracle, and a round trip through MariaDB.
#include <gtest/gtest.h>

#include "orm_test/hooked.orm.h"
#include "orm_test/kinds.orm.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/checks.h"

namespace orm_test {
namespace {

// Each instantiation needs the message type and its own row type, in that order; a new record has
// to be added here to be covered.
TEST(OrmModels, ConversionsAgreeWithTheOracle) {
  tallowin::testing::CheckConversions<Kitchen, KitchenORM>(400, 1);
  tallowin::testing::CheckConversions<Trace, TraceORM>(200, 2);
  tallowin::testing::CheckConversions<SiteData, SiteDataORM>(100, 3);
  tallowin::testing::CheckConversions<EditShapes, EditShapesORM>(100, 4);
}

TEST(OrmModels, RoundTripThroughMariaDB) {
  tallowin::testing::TestDatabase t;
  // The checks below use t.db(), so the test ends here when the database did not come up.
  ASSERT_TRUE(t.ok());
  tallowin::testing::CheckRoundTrip<Kitchen, KitchenORM>(t.db(), 60, 11);
  tallowin::testing::CheckRoundTrip<SiteData, SiteDataORM>(t.db(), 20, 12);
  tallowin::testing::CheckRoundTrip<EditShapes, EditShapesORM>(t.db(), 20, 13);
}

TEST(OrmModels, ColumnTables) {
  struct Case {
    const tallowin::orm::Table& table;
    // One string per column in table order, joined by single blanks. A column without a tag
    // therefore ends in a blank, as in "Name name ".
    std::vector<std::string> columns;  // "member column tag"
  } cases[] = {
      {TraceORM::Table(),
       {"Id id primaryKey;autoIncrement", "Pose pose type:tinyblob",
        "SubTaskId sub_task_id type:binary(16);index:idx_sub_task_id", "Timestamp timestamp "}},
      {SiteDataORM::Table(), {"Building building ", "Id id primaryKey", "Name name "}},
      {EditShapesORM::Table(), {"Id id type:binary(16);primaryKey", "Radius radius "}},
      {hooked::HookedORM::Table(), {"Id id ", "Ids ids type:blob", "Name name "}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& col : c.table.columns) {
      got.push_back(std::string(col.member) + " " + std::string(col.name) + " " + std::string(col.tag));
    }
    // Comparing whole lists also catches a missing, extra or reordered column.
    EXPECT_EQ(got, c.columns) << c.table.name;
  }
  EXPECT_EQ(KitchenORM::TableName(), "kitchens");
  // The plural goes by the last word: Kitchen gains an s, while Data and Shapes stay as they are.
  EXPECT_EQ(SiteDataORM::TableName(), "site_data");
  EXPECT_EQ(EditShapesORM::TableName(), "edit_shapes");
  // The bytes field takes "type:bytea"; the repeated enumeration has no column.
  EXPECT_EQ(KitchenORM::Table().Find("raw")->tag, "type:bytea");
  // Find answers null for a column that does not exist, so the dereference above relies on raw
  // being there.
  EXPECT_EQ(KitchenORM::Table().Find("colours"), nullptr);
}

}  // namespace
}  // namespace orm_test
