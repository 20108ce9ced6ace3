// The generated models of the operations records through the shared checks:
// conversions against the reflection oracle, tables and rows on MariaDB.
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

#define TALLOWIN_OPERATIONS_RECORDS(X)                                                                          \
  X(Alert) X(DeviceAlertTime) X(ControlToken) X(BoardInfo) X(DeviceBoardAssociation) X(RobotCalibrationInfo)    \
  X(OperateCalibrationFile) X(OperateConfigFile) X(ConfigGroup) X(GroupConfigRelation) X(RobotGroupRelation)     \
  X(ConsumableType) X(DeviceConsumable) X(DiagEventInfo) X(LastDiagEventTime) X(IotDevice) X(IotVendor)          \
  X(LiveToken) X(RobotLocation) X(SessionInfo) X(DirtyDetectData) X(WorkOrder)

TEST(OperationsModels, ConversionsAgreeWithTheOracle) {
  uint64_t seed = 300;
#define X(R) tallowin::testing::CheckConversions<R, R##ORM>(150, ++seed);
  TALLOWIN_OPERATIONS_RECORDS(X)
#undef X
}

TEST(OperationsModels, TablesAndRowsOnMariaDB) {
  tallowin::testing::TestDatabase t;
  ASSERT_TRUE(t.ok());
  uint64_t seed = 400;
#define X(R) tallowin::testing::CheckRoundTrip<R, R##ORM>(t.db(), 15, ++seed);
  TALLOWIN_OPERATIONS_RECORDS(X)
#undef X
  // The bytea columns become a binary type; the tag keeps its text.
  auto types = t.db().Query(
      "SELECT CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME = 'iot_devices' AND COLUMN_NAME LIKE '%conf' ORDER BY COLUMN_NAME");
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 2u);
  EXPECT_EQ((*types)[0][0].text(), "device_conf longblob");
  EXPECT_EQ((*types)[1][0].text(), "vendor_conf longblob");
  EXPECT_EQ(IotDeviceORM::Table().Find("device_conf")->tag, "type:bytea");
}

}  // namespace
}  // namespace manage_task_map
