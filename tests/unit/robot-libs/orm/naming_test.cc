/*
 * Pins the rules that name a record's members, columns and table. The first two are applied in
 * turn, field to member and member to column: md5sum becomes Md5Sum and then md5_sum. A changed
 * result would make the code look for another column or table than the one already created.
 */
#include "robot-libs/orm/naming.h"

#include <gtest/gtest.h>

namespace tallowin::orm {
namespace {

// An underscore is dropped and the next letter raised, but before a digit it stays, as in A_1. A
// leading underscore turns into X.
TEST(OrmNaming, MemberNames) {
  struct Case {
    const char* field;
    const char* member;
  } cases[] = {
      {"Id", "Id"},
      {"id", "Id"},
      {"source_hostname", "SourceHostname"},
      {"zone_data_id", "ZoneDataId"},
      {"PBStreamAddr", "PBStreamAddr"},
      {"order", "Order"},
      {"md5sum", "Md5Sum"},
      {"r_g_b_duty", "RGBDuty"},
      {"map_pbstream_md5", "MapPbstreamMd5"},
      {"a_1", "A_1"},
      {"_x", "XX"},
  };
  for (const Case& c : cases) EXPECT_EQ(MemberName(c.field), c.member) << c.field;
}

// In a run of capitals the last one starts a new word if a small letter follows: PBStream gives
// pb_stream. ZoneID and ZoneId would both give zone_id.
TEST(OrmNaming, ColumnNames) {
  struct Case {
    const char* member;
    const char* column;
  } cases[] = {
      {"CreatedAt", "created_at"},
      {"ZoneNativeId", "zone_native_id"},
      {"PBStreamAddr", "pb_stream_addr"},
      {"Id", "id"},
      {"HAICLevel", "haic_level"},
      {"DisinfectantMgL", "disinfectant_mg_l"},
      {"ZoneID", "zone_id"},
      {"SegID", "seg_id"},
      {"MapPbstreamMd5", "map_pbstream_md5"},
      {"Md5Sum", "md5_sum"},
      {"WcCleanSubTaskType", "wc_clean_sub_task_type"},
      {"A_1", "a_1"},
      {"RGBDuty", "rgb_duty"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnName(c.member), c.column) << c.member;
}

// Only the last word is made plural, so Data inside CompartmentDataController does not matter.
TEST(OrmNaming, TableNames) {
  struct Case {
    const char* message;
    const char* table;
  } cases[] = {
      {"ZoneInfo", "zone_infos"},
      {"PointOfInterest", "point_of_interests"},
      {"UpDownSyncTaskInfo", "up_down_sync_task_infos"},
      {"ZoneData", "zone_data"},
      {"MapData", "map_data"},
      {"CompartmentDataController", "compartment_data_controllers"},
      {"EditLayouts", "edit_layouts"},
      {"DirtyDetectData", "dirty_detect_data"},
      {"SubTaskTrace", "sub_task_traces"},
  };
  for (const Case& c : cases) EXPECT_EQ(TableName(c.message), c.table) << c.message;
}

}  // namespace
}  // namespace tallowin::orm
