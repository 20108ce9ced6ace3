// The generated models of the site-map and map-sync records: their tables
// as the record files' documentation gives them, their conversions against
// the reflection oracle, and their tables and rows on MariaDB.
#include <gtest/gtest.h>

#include "cloud/operate_compartment.orm.h"
#include "cloud/operate_edit_layout.orm.h"
#include "cloud/operate_map.orm.h"
#include "cloud/operate_poi.orm.h"
#include "cloud/operate_seg.orm.h"
#include "cloud/operate_updown_sync_task.orm.h"
#include "cloud/operate_zone.orm.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/checks.h"

namespace manage_task_map {
namespace {

using tallowin::orm::Table;
using updown_trans_task::UpDownSyncTaskInfo;
using updown_trans_task::UpDownSyncTaskInfoORM;

// The tag of an id column that the database fills by default. ZoneInfo and ZoneVerification carry
// a bare primaryKey tag instead, so whoever writes their rows has to supply the id.
const std::string kKey = "type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey";

TEST(SiteMapModels, TablesAsDocumented) {
  // A column line gives field name, column name, type and, where there is one, the tag. Names are
  // compared as they stand, including index names that do not match their column: poi_id is
  // indexed as idx_sub_task_id and seg_id as idx_task_id. The lines are in byte order of the field
  // name, capitals first, so PBStreamAddr precedes PcdFileAddr and HAICLevel precedes
  // HistoryCompartmentMapId.
  const tallowin::testing::DocumentedTable tables[] = {
      {ZoneInfoORM::Table(),
       "zone_infos",
       {"Building building string", "CreatedAt created_at time", "CustomerId customer_id UUID",
        "DeletedAt deleted_at time", "Floor floor string", "FreeThresh free_thresh float32", "Id id UUID primaryKey",
        "ImportPkg import_pkg string", "InuseAddr inuse_addr string", "MapYamlAddr map_yaml_addr string",
        "Name name string", "OccupiedThresh occupied_thresh float32", "Origin origin string",
        "OriginalAddr original_addr string", "PBStreamAddr pb_stream_addr string", "PcdFileAddr pcd_file_addr string",
        "Resolution resolution float32", "Rotation rotation float32", "Thumbnail thumbnail string"}},
      {ZoneDataORM::Table(),
       "zone_data",
       {"CompartmentControllerId compartment_controller_id UUID",
        "CompartmentMapIds compartment_map_ids bytes type:blob", "CreatedAt created_at time",
        "CustomerId customer_id UUID", "EditLayoutIds edit_layout_ids bytes type:blob", "Id id UUID " + kKey,
        "NextVersion next_version UUID", "PoiIds poi_ids bytes type:blob", "SegIds seg_ids bytes type:blob",
        "SegSets seg_sets bytes type:blob", "ZoneNativeId zone_native_id UUID"}},
      {CompartmentDataControllerORM::Table(),
       "compartment_data_controllers",
       {"CompartmentMapIds compartment_map_ids bytes type:blob", "Id id UUID " + kKey}},
      {ZoneVerificationORM::Table(),
       "zone_verifications",
       {"Id id UUID primaryKey", "MapPbstreamMd5 map_pbstream_md5 string", "PcdFileMd5 pcd_file_md5 string",
        "SourceDeviceId source_device_id UUID", "SourceHostname source_hostname string",
        "SourceZoneFilePath source_zone_file_path string", "UsemapPgmMd5 usemap_pgm_md5 string",
        "ZoneDataId zone_data_id UUID"}},
      {MapDataORM::Table(),
       "map_data",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "Id id UUID " + kKey, "Name name string",
        "NextVersion next_version UUID"}},
      {MapZoneRelationORM::Table(),
       "map_zone_relations",
       {"DeletedAt deleted_at time", "Id id UUID " + kKey, "MapId map_id UUID type:binary(16);index:idx_map_id",
        "ZoneId zone_id UUID type:binary(16);index:idx_zone_id"}},
      {SegORM::Table(),
       "segs",
       {"CompartmentMapId compartment_map_id UUID", "CreatedAt created_at time", "DeletedAt deleted_at time",
        "DisinfectantMgL disinfectant_mg_l int32", "HAICLevel haic_level int32",
        "HistoryCompartmentMapId history_compartment_map_id bytes type:blob", "Id id UUID " + kKey, "Name name string",
        "Rectangle rectangle bytes type:blob", "SegType seg_type int32"}},
      {SegPoiRelationORM::Table(),
       "seg_poi_relations",
       {"DeletedAt deleted_at time", "Id id UUID " + kKey, "PoiId poi_id UUID type:binary(16);index:idx_sub_task_id",
        "SegId seg_id UUID type:binary(16);index:idx_task_id"}},
      {PointOfInterestORM::Table(),
       "point_of_interests",
       {"BsId bs_id string", "CreatedAt created_at time", "DeletedAt deleted_at time", "DescType desc_type int32",
        "EndPoint end_point bytes type:tinyblob", "Id id UUID " + kKey, "LiftId lift_id string", "Name name string",
        "Rectangle rectangle bytes type:blob", "RelationId relation_id UUID",
        "StartPoint start_point bytes type:tinyblob", "TakeLiftPoint take_lift_point bytes type:blob",
        "Type type int32", "WaitLiftPoint wait_lift_point bytes type:blob"}},
      {EditLayoutsORM::Table(),
       "edit_layouts",
       {"CreatedAt created_at time", "DeletedAt deleted_at time", "DescType desc_type int32",
        "EndPoint end_point bytes type:tinyblob", "Id id UUID " + kKey, "Name name string", "Order order int32",
        "Points points bytes type:blob", "Radius radius float32", "Rectangle rectangle bytes type:blob",
        "RelationId relation_id UUID", "RelationType relation_type int32", "StartPoint start_point bytes type:tinyblob",
        "Type type int32"}},
      {CompartmentDataORM::Table(),
       "compartment_data",
       {"CompartmentPkgKey compartment_pkg_key string", "CompartmentPkgMd5 compartment_pkg_md5 string",
        "CreatedAt created_at time", "EnsureDelete ensure_delete bool", "Id id UUID " + kKey,
        "MapCollectionOverTime map_collection_over_time time", "MapSourceFileAddr map_source_file_addr string",
        "MapSourceFileMd5 map_source_file_md5 string", "PipelineStatus pipeline_status int32",
        "PipelineStatusUpdateAt pipeline_status_update_at time", "SegmentResultAddr segment_result_addr string",
        "SoftDelete soft_delete bool", "TrackId track_id UUID"}},
      {TrackDataORM::Table(),
       "track_data",
       {"CreatedAt created_at time", "Id id UUID " + kKey, "NextVersion next_version UUID",
        "TrackFileAddr track_file_addr string", "TrackFileMd5 track_file_md5 string"}},
      {UpDownSyncTaskInfoORM::Table(),
       "up_down_sync_task_infos",
       {"ErrorMsg error_msg string", "Id id UUID " + kKey, "RelatedChassisMapId related_chassis_map_id UUID",
        "RelatedControllerId related_controller_id UUID", "ResourceId resource_id UUID", "RobotId robot_id string",
        "SyncStatus sync_status int32", "SyncType sync_type int32", "TransType trans_type int32",
        "UpdateAt update_at time"}},
  };
  tallowin::testing::ExpectDocumentedTables(tables);
  // Two names that a simple plural would get wrong: "data" takes no ending, and EditLayouts is
  // already plural, so it gets no second "s".
  EXPECT_EQ(ZoneDataORM::TableName(), "zone_data");
  EXPECT_EQ(EditLayoutsORM::TableName(), "edit_layouts");
}

TEST(SiteMapModels, ConversionsAgreeWithTheOracle) {
  using tallowin::testing::CheckConversions;
  // The second argument is a seed of its own for each record, from 101 to 113. As the seeds are
  // written out, a record can be added or moved without changing the values the others are checked
  // with; a new record should take an unused number.
  CheckConversions<ZoneInfo, ZoneInfoORM>(300, 101);
  CheckConversions<ZoneData, ZoneDataORM>(300, 102);
  CheckConversions<CompartmentDataController, CompartmentDataControllerORM>(200, 103);
  CheckConversions<ZoneVerification, ZoneVerificationORM>(200, 104);
  CheckConversions<MapData, MapDataORM>(200, 105);
  CheckConversions<MapZoneRelation, MapZoneRelationORM>(200, 106);
  CheckConversions<Seg, SegORM>(300, 107);
  CheckConversions<SegPoiRelation, SegPoiRelationORM>(200, 108);
  CheckConversions<PointOfInterest, PointOfInterestORM>(300, 109);
  CheckConversions<EditLayouts, EditLayoutsORM>(300, 110);
  CheckConversions<CompartmentData, CompartmentDataORM>(200, 111);
  CheckConversions<TrackData, TrackDataORM>(200, 112);
  CheckConversions<UpDownSyncTaskInfo, UpDownSyncTaskInfoORM>(200, 113);
}

TEST(SiteMapModels, RowsRoundTripThroughMariaDB) {
  tallowin::testing::TestDatabase t;
  // The calls below share this one database, so without it none of them can run and the test ends
  // here.
  ASSERT_TRUE(t.ok());
  using tallowin::testing::CheckRoundTrip;
  // No table is created in this test beforehand, so the check has to bring its table into being
  // itself. The seeds 201 to 213 follow the order of the conversion test, with 100 added, which
  // makes the two lists easy to compare.
  CheckRoundTrip<ZoneInfo, ZoneInfoORM>(t.db(), 40, 201);
  CheckRoundTrip<ZoneData, ZoneDataORM>(t.db(), 40, 202);
  CheckRoundTrip<CompartmentDataController, CompartmentDataControllerORM>(t.db(), 20, 203);
  CheckRoundTrip<ZoneVerification, ZoneVerificationORM>(t.db(), 20, 204);
  CheckRoundTrip<MapData, MapDataORM>(t.db(), 20, 205);
  CheckRoundTrip<MapZoneRelation, MapZoneRelationORM>(t.db(), 20, 206);
  CheckRoundTrip<Seg, SegORM>(t.db(), 40, 207);
  CheckRoundTrip<SegPoiRelation, SegPoiRelationORM>(t.db(), 20, 208);
  CheckRoundTrip<PointOfInterest, PointOfInterestORM>(t.db(), 40, 209);
  CheckRoundTrip<EditLayouts, EditLayoutsORM>(t.db(), 40, 210);
  CheckRoundTrip<CompartmentData, CompartmentDataORM>(t.db(), 20, 211);
  CheckRoundTrip<TrackData, TrackDataORM>(t.db(), 20, 212);
  CheckRoundTrip<UpDownSyncTaskInfo, UpDownSyncTaskInfoORM>(t.db(), 20, 213);
}

// Keys, the key default and the named indexes, as the server holds them.
TEST(SiteMapModels, TablesOnMariaDB) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  // The tables are listed by pointer because an array cannot hold references. Their order here
  // does not affect the results, since the queries below sort for themselves. A table added here
  // also needs its key line in the expected list.
  const Table* tables[] = {&ZoneInfoORM::Table(),
                           &ZoneDataORM::Table(),
                           &CompartmentDataControllerORM::Table(),
                           &ZoneVerificationORM::Table(),
                           &MapDataORM::Table(),
                           &MapZoneRelationORM::Table(),
                           &SegORM::Table(),
                           &SegPoiRelationORM::Table(),
                           &PointOfInterestORM::Table(),
                           &EditLayoutsORM::Table(),
                           &CompartmentDataORM::Table(),
                           &TrackDataORM::Table(),
                           &UpDownSyncTaskInfoORM::Table()};
  // A failed migration ends the test and prints the table's name, which the loop would otherwise
  // hide.
  for (const Table* table : tables) ASSERT_FALSE(t.db().AutoMigrate(*table)) << table->name;
  auto rows = t.db().Query(
      "SELECT c.TABLE_NAME, c.COLUMN_NAME, c.COLUMN_TYPE, COALESCE(c.COLUMN_DEFAULT, '-') FROM "
      "information_schema.COLUMNS c "
      "WHERE c.TABLE_SCHEMA = DATABASE() AND c.COLUMN_KEY = 'PRI' ORDER BY BINARY c.TABLE_NAME");
  // Query's result has to be checked before it is dereferenced; the error text is read only when
  // the check fails.
  ASSERT_TRUE(rows) << rows.error().message();
  std::vector<std::string> keys;
  // Each row becomes one string, for example "segs.id binary(16) unhex(replace(uuid(),'-',''))",
  // so a mismatch shows table, column, type and default at once. A "-" at the end comes from
  // COALESCE and means that the column has no default.
  for (const auto& r : *rows) keys.push_back(r[0].text() + "." + r[1].text() + " " + r[2].text() + " " + r[3].text());
  // The default as the server spells it, which is not the UUID_TO_BIN text of the tag. Removing
  // the 4 hyphens from the 36 characters of a UUID leaves 32 hex digits, or the 16 bytes that
  // binary(16) holds.
  const std::string gen = "binary(16) unhex(replace(uuid(),'-',''))";
  // Eleven keys have the generated default and two have none, one for each of the 13 tables. The
  // order is by bytes, as ORDER BY BINARY asks: "_" is 0x5F and "s" is 0x73, so seg_poi_relations
  // precedes segs. A collation that ignores case by weighing letters as capitals would put segs
  // first, as "S" is 0x53.
  EXPECT_EQ(keys, (std::vector<std::string>{"compartment_data.id " + gen, "compartment_data_controllers.id " + gen,
                                            "edit_layouts.id " + gen, "map_data.id " + gen,
                                            "map_zone_relations.id " + gen, "point_of_interests.id " + gen,
                                            "seg_poi_relations.id " + gen, "segs.id " + gen, "track_data.id " + gen,
                                            "up_down_sync_task_infos.id " + gen, "zone_data.id " + gen,
                                            "zone_infos.id binary(16) -", "zone_verifications.id binary(16) -"}));
  // The column in parentheses matters here, because the index names on seg_poi_relations do not
  // tell which column they cover. Only the two relation tables have index tags, so no other table
  // may appear.
  EXPECT_EQ(
      tallowin::testing::NamedIndexes(t.db()),
      (std::vector<std::string>{"map_zone_relations.idx_map_id(map_id)", "map_zone_relations.idx_zone_id(zone_id)",
                                "seg_poi_relations.idx_sub_task_id(poi_id)", "seg_poi_relations.idx_task_id(seg_id)"}));
  // The columns of encoded messages have the types their tags give.
  auto blobs = t.db().Query(
      "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, ' ', DATA_TYPE) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'point_of_interests' AND DATA_TYPE LIKE '%blob' "
      "ORDER BY ORDINAL_POSITION");
  // DATA_TYPE is the bare type name without a length, and the pattern '%blob' lets through
  // tinyblob and longblob as well as blob, so a column created with the wrong blob size is still
  // returned and fails the comparison below.
  ASSERT_TRUE(blobs);
  std::vector<std::string> b;
  for (const auto& r : *blobs) b.push_back(r[0].text());
  // The rows come in the order of the columns in the created table, which for these five is the
  // order of the documented list above. The start and end points are tinyblob, limited to 255
  // bytes; the rectangle and the lift points are blob, limited to 65535.
  EXPECT_EQ(
      b, (std::vector<std::string>{"point_of_interests.end_point tinyblob", "point_of_interests.rectangle blob",
                                   "point_of_interests.start_point tinyblob", "point_of_interests.take_lift_point blob",
                                   "point_of_interests.wait_lift_point blob"}));
}

}  // namespace
}  // namespace manage_task_map
