// The generated models of the operations records: their tables as the
// record files' documentation gives them, their conversions against the
// reflection oracle and at the documented edges, and their tables and rows
// on MariaDB.
#include <gtest/gtest.h>

#include "cloud/operate_alert.orm.h"
#include "cloud/operate_arm_control.orm.h"
#include "cloud/operate_board_info.orm.h"
#include "cloud/operate_calibration_data.orm.h"
#include "cloud/operate_config_file.orm.h"
#include "cloud/operate_consumable.orm.h"
#include "cloud/operate_diagnostic.orm.h"
#include "cloud/operate_iot_device.orm.h"
#include "cloud/operate_iot_vendor.orm.h"
#include "cloud/operate_live_token.orm.h"
#include "cloud/operate_robot_location.orm.h"
#include "cloud/operate_session.orm.h"
#include "cloud/operate_water_data.orm.h"
#include "cloud/operate_work_order.orm.h"
#include "tests/support/mariadb.h"
#include "tests/support/orm/checks.h"

namespace manage_task_map {
namespace {

// clang-format off
#define TALLOWIN_OPERATIONS_RECORDS(X) \
  X(Alert)                             \
  X(DeviceAlertTime)                   \
  X(ControlToken)                      \
  X(BoardInfo)                         \
  X(DeviceBoardAssociation)            \
  X(RobotCalibrationInfo)              \
  X(OperateCalibrationFile)            \
  X(OperateConfigFile)                 \
  X(ConfigGroup)                       \
  X(GroupConfigRelation)               \
  X(RobotGroupRelation)                \
  X(ConsumableType)                    \
  X(DeviceConsumable)                  \
  X(DiagEventInfo)                     \
  X(LastDiagEventTime)                 \
  X(IotDevice)                         \
  X(IotVendor)                         \
  X(LiveToken)                         \
  X(RobotLocation)                     \
  X(SessionInfo)                       \
  X(DirtyDetectData)                   \
  X(WorkOrder)
// clang-format on

using tallowin::orm::Context;

// The tag expected on an id column whose key the database generates. It is appended to "Id id UUID
// ", so a full column line reads field name, column name, type and then tag. BoardInfo and
// SessionInfo spell out a tag without the default clause instead.
const std::string kKey = "type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey";

TEST(OperationsModels, TablesAsDocumented) {
  // Each entry pairs a model's table with the expected table name and one line per column. The
  // lines stand in byte order of the field name, so a new column goes to its sorted place: in
  // LiveToken, FailReason comes before Id and LastCheck after it. A column without a tag ends
  // after its type, as in "DeviceId device_id UUID".
  const tallowin::testing::DocumentedTable tables[] = {
      {DiagEventInfoORM::Table(),
       "diag_event_infos",
       {"CreateTime create_time time", "CustomerId customer_id UUID", "DeviceId device_id UUID",
        "DeviceName device_name string", "EventDesc event_desc string", "EventId event_id int32",
        "EventInfluence event_influence string", "FailureType failure_type int32", "Id id UUID " + kKey,
        "Level level int32", "Model model int32", "OccurTime occur_time time", "RecoverTime recover_time time",
        "Status status int32"}},
      {LastDiagEventTimeORM::Table(),
       "last_diag_event_times",
       {"DeviceId device_id UUID", "Id id UUID " + kKey, "LastDiagEventTime last_diag_event_time time",
        "Type type int32"}},
      {OperateConfigFileORM::Table(),
       "operate_config_files",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "Description description string",
        "FileContent file_content string", "FileName file_name string", "Id id UUID " + kKey,
        "ModifyTime modify_time time", "NextVersion next_version UUID", "RealConfigName real_config_name string",
        "ServiceName service_name string", "Version version string"}},
      {ConfigGroupORM::Table(),
       "config_groups",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "GroupName group_name string", "Id id UUID " + kKey,
        "ModifyTime modify_time time"}},
      {GroupConfigRelationORM::Table(),
       "group_config_relations",
       {"ConfigId config_id UUID type:binary(16);index:idx_config_id", "DeletedAt deleted_at time",
        "GroupId group_id UUID type:binary(16);index:idx_group_id", "Id id UUID " + kKey}},
      {RobotGroupRelationORM::Table(),
       "robot_group_relations",
       {"DeletedAt deleted_at time", "GroupId group_id UUID type:binary(16);index:idx_group_id", "Id id UUID " + kKey,
        "RobotId robot_id UUID type:binary(16);index:idx_robot_id"}},
      {BoardInfoORM::Table(),
       "board_infos",
       {"BoardType board_type int32", "CreatedAt created_at time", "DeletedAt deleted_at time",
        "Id id UUID type:binary(16);primaryKey", "ModifyTime modify_time time"}},
      {DeviceBoardAssociationORM::Table(),
       "device_board_associations",
       {"BoardId board_id UUID", "CreatedAt created_at time", "DeletedAt deleted_at time", "DeviceId device_id UUID",
        "Id id UUID " + kKey}},
      {RobotCalibrationInfoORM::Table(),
       "robot_calibration_infos",
       {"Board board int32", "CreatedAt created_at time", "Files files bytes type:blob", "Id id UUID " + kKey,
        "ModifyTime modify_time time", "NextVersion next_version UUID", "RobotId robot_id UUID"}},
      {OperateCalibrationFileORM::Table(),
       "operate_calibration_files",
       {"FileContent file_content string", "Id id UUID " + kKey, "Path path string"}},
      {ConsumableTypeORM::Table(),
       "consumable_types",
       {"ConsumableType consumable_type int32", "DeviceType device_type int32", "Id id UUID " + kKey,
        "Life life duration", "UseCount use_count int32"}},
      {DeviceConsumableORM::Table(),
       "device_consumables",
       {"ConsumableTypeId consumable_type_id UUID", "DeviceId device_id UUID", "ElapsedCount elapsed_count int32",
        "ElapsedTime elapsed_time duration", "Id id UUID " + kKey, "LastReplaceTime last_replace_time time",
        "LastUpdateTime last_update_time time", "State state int32"}},
      {AlertORM::Table(),
       "alerts",
       {"AlertLevel alert_level int32", "AlertMessage alert_message string", "AlertTime alert_time time",
        "DeviceId device_id UUID", "DeviceName device_name string", "ErrCode err_code string",
        "ExceptionLevel exception_level int32", "Id id UUID " + kKey, "LogId log_id string",
        "OriginalMessage original_message string", "ServiceName service_name string"}},
      {DeviceAlertTimeORM::Table(),
       "device_alert_times",
       {"DeviceName device_name string", "Id id UUID " + kKey, "LastAlertTime last_alert_time time"}},
      {IotDeviceORM::Table(),
       "iot_devices",
       {"CreatedAt created_at time", "CustomerId customer_id UUID", "DeviceConf device_conf bytes type:bytea",
        "Id id UUID " + kKey, "IotVendorId iot_vendor_id UUID", "Name name string", "NextVersion next_version UUID",
        "Type type int32", "VendorConf vendor_conf bytes type:bytea"}},
      {IotVendorORM::Table(),
       "iot_vendors",
       {"CreatedAt created_at time", "Id id UUID " + kKey, "Name name string", "Type type int32",
        "VendorConf vendor_conf string type:text"}},
      {LiveTokenORM::Table(),
       "live_tokens",
       {"DeviceId device_id UUID", "ExpiredAt expired_at time", "FailReason fail_reason string", "Id id UUID " + kKey,
        "LastCheck last_check time", "RtmpKey rtmp_key string", "Status status int32", "WebKey web_key string"}},
      {ControlTokenORM::Table(),
       "control_tokens",
       {"DeviceId device_id UUID", "ExpiredAt expired_at time", "Id id UUID " + kKey, "Token token string"}},
      {RobotLocationORM::Table(),
       "robot_locations",
       {"CreatedAt created_at time", "CurSubTask cur_sub_task UUID", "CurTask cur_task UUID", "CurZone cur_zone UUID",
        "Dir dir bytes type:tinyblob", "Id id UUID " + kKey, "LocationScore location_score float32",
        "Position position bytes type:tinyblob", "TaskProgress task_progress float32", "UpdatedAt updated_at time"}},
      {SessionInfoORM::Table(),
       "session_infos",
       {"ActiveUserId active_user_id string", "ClientId client_id string", "CloseAt close_at time",
        "CloseUserId close_user_id string", "CreatedAt created_at time", "Id id UUID type:binary(16);primaryKey",
        "ServerId server_id UUID", "SessionState session_state int32", "SessionType session_type int32",
        "Token token UUID"}},
      {DirtyDetectDataORM::Table(),
       "dirty_detect_data",
       {"ContentLength content_length int64", "CreatedAt created_at time", "Id id UUID " + kKey,
        "RobotId robot_id UUID", "RobotName robot_name string", "S3Bucket s3_bucket string", "S3Key s3_key string",
        "TaskId task_id UUID", "Type type int32"}},
      {WorkOrderORM::Table(),
       "work_orders",
       {"CreatedAt created_at time", "Creater creater UUID", "CustomerId customer_id UUID", "Desc desc string",
        "DeviceId device_id UUID", "Id id UUID " + kKey, "Materials materials bytes type:blob", "Name name string",
        "Phone phone string", "Principal principal string", "Status status int32", "Type type int32",
        "UpdatedAt updated_at time"}},
  };
  // This is also the number of records in TALLOWIN_OPERATIONS_RECORDS. The compiler does not tie
  // the two lists together, so a record added to the macro needs an entry here and a new count.
  EXPECT_EQ(std::size(tables), 22u);
  // The returned total is the sum of the column lists, from 14 for diag_event_infos and 4 for
  // last_diag_event_times up to 13 for work_orders. Adding or dropping a column changes both its
  // list and this number.
  EXPECT_EQ(tallowin::testing::ExpectDocumentedTables(tables), 157u);
  // Table names are usually the plural of the record name, but one ending in "data" stays as it
  // is. The static TableName() is checked apart from the name inside Table(), so that the two
  // cannot drift apart for these records.
  EXPECT_EQ(DirtyDetectDataORM::TableName(), "dirty_detect_data");
  EXPECT_EQ(OperateCalibrationFileORM::TableName(), "operate_calibration_files");
}

TEST(OperationsModels, ConversionsAgreeWithTheOracle) {
  // The macro raises the seed before each use, so Alert runs with 301 and WorkOrder, the 22nd
  // record, with 322. A record inserted in the middle of the list shifts the seeds of those after
  // it, which changes the values they are checked with.
  uint64_t seed = 300;
#define X(R) tallowin::testing::CheckConversions<R, R##ORM>(150, ++seed);
  TALLOWIN_OPERATIONS_RECORDS(X)
#undef X
}

// Encoded messages as stored: a fully set pose and heading well within their
// tinyblob columns, identifier lists of 20 bytes an entry.
TEST(OperationsModels, EncodedMessages) {
  // The lambda may share its name with the namespace because a name in front of "::" is looked up
  // among namespaces and types, not variables. Callers pass a nonzero v: a plain proto3 double
  // equal to zero is left out of the encoding, and the sizes below count three present fields.
  auto pose = [](pose::Pose* p, double v) {
    p->set_x(v);
    p->set_y(-v);
    p->set_yaw(v / 2);
  };
  RobotLocation loc;
  pose(loc.mutable_position(), 1.5);
  pose(loc.mutable_dir()->mutable_start_point(), 2.5);
  pose(loc.mutable_dir()->mutable_end_point(), 3.5);
  RobotLocationORM loc_row;
  // The conversion returns a value that tests true on failure. ASSERT stops the test there, since
  // the sizes of a half-filled row would say nothing.
  ASSERT_FALSE(ToORM(Context{}, loc, &loc_row));
  // Three doubles, each a one-byte tag and eight bytes of value: 3 * 9 = 27.
  EXPECT_EQ(loc_row.Position.size(), 27u);
  // Two nested poses, each 27 bytes behind a one-byte tag and a one-byte length: 2 * 29 = 58. A
  // tinyblob holds up to 255 bytes.
  EXPECT_EQ(loc_row.Dir.size(), 58u);

  RobotCalibrationInfo cal;
  // Identifiers are raw 16-byte strings, not the 36-character text form; repeating one character
  // is enough, as only the encoded length is checked.
  for (char c : {'a', 'b'}) cal.mutable_files()->add_uuids()->set_uuid(std::string(16, c));
  RobotCalibrationInfoORM cal_row;
  ASSERT_FALSE(ToORM(Context{}, cal, &cal_row));
  // An identifier takes 16 bytes plus tag and length, 18 in all, and the list entry around it adds
  // its own tag and length: 20 bytes, so two entries make 40.
  EXPECT_EQ(cal_row.Files.size(), 40u);

  WorkOrder order;
  for (char c : {'a', 'b', 'c'}) order.mutable_materials()->add_uuids()->set_uuid(std::string(16, c));
  WorkOrderORM order_row;
  ASSERT_FALSE(ToORM(Context{}, order, &order_row));
  // Three entries of 20 bytes. The column is a blob, which holds 65535 bytes, so a list fits up to
  // 3276 entries.
  EXPECT_EQ(order_row.Materials.size(), 60u);
}

TEST(OperationsModels, TablesAndRowsOnMariaDB) {
  tallowin::testing::TestDatabase t;
  // Without a database nothing below can run, so the test ends here rather than failing at each
  // query.
  ASSERT_TRUE(t.ok());
  uint64_t seed = 400;
// Seeds run from 401 to 422, apart from those of the conversion test. No other line of this test
// creates tables, so the schema queries below depend on the tables these round trips leave behind
// and must stay after them.
#define X(R) tallowin::testing::CheckRoundTrip<R, R##ORM>(t.db(), 15, ++seed);
  TALLOWIN_OPERATIONS_RECORDS(X)
#undef X
  // The bytea columns become a binary type; the tag keeps its text.
  auto types = t.db().Query(
      "SELECT CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME = 'iot_devices' AND COLUMN_NAME LIKE '%conf' ORDER BY COLUMN_NAME");
  ASSERT_TRUE(types);
  // The size is asserted before the rows are indexed. Only iot_devices is queried, because
  // iot_vendors has a vendor_conf of its own that is a text column.
  ASSERT_EQ(types->size(), 2u);
  EXPECT_EQ((*types)[0][0].text(), "device_conf longblob");
  EXPECT_EQ((*types)[1][0].text(), "vendor_conf longblob");
  EXPECT_EQ(IotDeviceORM::Table().Find("device_conf")->tag, "type:bytea");
  // Keys with the database's default but for boards and sessions, whose
  // writer gives them; the relations' named indexes.
  auto keys = t.db().Query(
      "SELECT TABLE_NAME, COLUMN_TYPE, COALESCE(COLUMN_DEFAULT, '-') FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_KEY = 'PRI' ORDER BY BINARY TABLE_NAME");
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(keys) << keys.error().message();
  // Keys without the generated default are collected as table name and default, so a key with an
  // unexpected default shows up by name in the comparison below instead of just changing a count.
  std::vector<std::string> given;
  int generated = 0;
  for (const auto& r : *keys) {
    EXPECT_EQ(r[1].text(), "binary(16)") << r[0].text();
    // The server reports the default in its own lower-case spelling, and it differs from the
    // UUID_TO_BIN text in the tag. A UUID's text has 36 characters; without its 4 hyphens 32 hex
    // digits remain, which unhex turns into the 16 bytes of the column.
    if (r[2].text() == "unhex(replace(uuid(),'-',''))") {
      ++generated;
    } else {
      given.push_back(r[0].text() + " " + r[2].text());
    }
  }
  // Together with the two keys in the next check this accounts for the 22 tables, one key column
  // each.
  EXPECT_EQ(generated, 20);
  // The "-" comes from COALESCE and stands for a column with no default. The order is that of the
  // query's ORDER BY.
  EXPECT_EQ(given, (std::vector<std::string>{"board_infos -", "session_infos -"}));
  // The name idx_group_id appears twice without a clash, since index names are scoped to their
  // table.
  EXPECT_EQ(tallowin::testing::NamedIndexes(t.db()),
            (std::vector<std::string>{
                "group_config_relations.idx_config_id(config_id)", "group_config_relations.idx_group_id(group_id)",
                "robot_group_relations.idx_group_id(group_id)", "robot_group_relations.idx_robot_id(robot_id)"}));
}

}  // namespace
}  // namespace manage_task_map
