/*
 * Pins how column tags are parsed and how a record's table description becomes SQL. ParseTag reads
 * the settings of one column, and DefineTable builds a TableDef for a whole record. The SQL
 * functions then work from that definition, so it must be checked for an error before it is
 * dereferenced. Statements are compared as exact text and no database is opened, which makes
 * column order, spacing and quoting part of what is tested.
 */
#include "robot-libs/orm/ddl.h"

#include <gtest/gtest.h>

#include "orm_test/kinds.orm.h"
#include "robot-libs/orm/tag.h"

namespace tallowin::orm {
namespace {

TEST(OrmTag, Settings) {
  // Semicolons separate the settings, and nested parentheses stay part of the default value.
  Result<TagSettings> key = ParseTag("type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->type, "binary(16)");
  EXPECT_EQ(key->default_value, "(UUID_TO_BIN(UUID()))");
  EXPECT_TRUE(key->primary_key);
  Result<TagSettings> ai = ParseTag("primaryKey;autoIncrement");
  ASSERT_TRUE(ai);
  EXPECT_TRUE(ai->primary_key && ai->auto_increment);
  Result<TagSettings> ix = ParseTag("type:binary(16);index:idx_map_id");
  ASSERT_TRUE(ix);
  ASSERT_EQ(ix->indexes.size(), 1u);
  EXPECT_EQ(ix->indexes[0].name, "idx_map_id");
  Result<TagSettings> robot = ParseTag("column_ignored_never;");
  EXPECT_FALSE(robot);
  Result<TagSettings> work = ParseTag("not null;default:0;size:255;uniqueIndex:idx_u");
  ASSERT_TRUE(work) << work.error().message();
  EXPECT_TRUE(work->not_null);
  EXPECT_EQ(work->size, 255);
  EXPECT_TRUE(work->indexes[0].unique);
  // An unknown name, an empty value, a size that is no number and a setting without its value are
  // errors, not settings to skip.
  for (const char* bad : {"primaryKee", "type:", "size:x", "default"}) EXPECT_FALSE(ParseTag(bad)) << bad;
}

TEST(OrmDdl, KitchenTable) {
  Result<TableDef> def = DefineTable(orm_test::KitchenORM::Table());
  ASSERT_TRUE(def) << def.error().message();
  // Columns come out sorted by name, so id stands in the middle and the key clause follows the
  // columns. The raw field, tagged bytea, is created as longblob.
  EXPECT_EQ(CreateTableSQL(*def, "ENGINE=InnoDB"),
            "CREATE TABLE IF NOT EXISTS `kitchens` ("
            "`big` bigint unsigned,`count` bigint,`created_at` datetime(6),`deleted_at` datetime(6),"
            "`desc` longtext,`disinfectant_mg_l` int,`haic_level` int,"
            "`id` binary(16) NOT NULL DEFAULT (UNHEX(REPLACE(UUID(),'-',''))),`ids` blob,`is_open` tinyint(1),"
            "`link_id` binary(16),`md5_sum` bigint unsigned,`name` longtext,`order` int,`pb_stream_addr` longtext,"
            "`precise` double,`ratio` float,`raw` longblob,`run_dura` bigint,`seg_id` binary(16),`shape` blob,"
            "`small` int unsigned,`start_point` tinyblob,`type` int,`untagged` longblob,`vendor_conf` text,"
            "`zone_id` binary(16),"
            "PRIMARY KEY (`id`),INDEX `idx_link` (`link_id`),INDEX `idx_zone_id` (`zone_id`)) ENGINE=InnoDB");
  // Last by that sorting, which is why back() is zone_id; a new column with a later name would
  // change it.
  const ColumnDef& zone = def->columns.back();
  EXPECT_EQ(AddColumnSQL(*def, zone), "ALTER TABLE `kitchens` ADD COLUMN `zone_id` binary(16)");
  EXPECT_EQ(CreateIndexSQL(*def, def->indexes[1]), "CREATE INDEX `idx_zone_id` ON `kitchens` (`zone_id`)");
}

TEST(OrmDdl, AutoIncrementKey) {
  Result<TableDef> def = DefineTable(orm_test::TraceORM::Table());
  ASSERT_TRUE(def);
  // Empty table options leave no blank after the closing parenthesis.
  EXPECT_EQ(CreateTableSQL(*def, ""),
            "CREATE TABLE IF NOT EXISTS `traces` (`id` bigint NOT NULL AUTO_INCREMENT,`pose` tinyblob,"
            "`sub_task_id` binary(16),`timestamp` datetime(6),PRIMARY KEY (`id`),"
            "INDEX `idx_sub_task_id` (`sub_task_id`))");
}

TEST(OrmDdl, QuotesIdentifiers) {
  EXPECT_EQ(QuoteIdentifier("order"), "`order`");
  // A backtick inside a name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(QuoteIdentifier("a`b"), "`a``b`");
}

}  // namespace
}  // namespace tallowin::orm
