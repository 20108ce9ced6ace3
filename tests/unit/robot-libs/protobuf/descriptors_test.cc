/*
 * Checks the lookups that tie generated protobuf types to their place in the schema and enum
 * values to their names. An index path gives the position at each nesting level, starting from the
 * file, and messages and enums are counted separately. FlattenedMessages lists a file's messages
 * in one fixed order. EnumName turns a number into text and has an answer for undeclared numbers
 * too, while EnumNumber goes the other way and may have none.
 */
#include "robot-libs/protobuf/descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/device_info.pb.h"
#include "cloud/map_types.pb.h"
#include "cloud/session_types.pb.h"
#include "robot/base_station_cloud.pb.h"
#include "robot/inner_task_center.pb.h"
#include "robot/lift_system.pb.h"
#include "robot/task_center.pb.h"
#include "utils/uuid.pb.h"

namespace tallowin {
namespace {

TEST(IndexPaths, MessagesAndEnums) {
  using V = std::vector<int>;
  // Positions count from zero, so this is the second message of its file. The braces matter: V(1)
  // would be a vector holding one zero.
  EXPECT_EQ(MessageIndexPath(utils::UUIDs::descriptor()), V{1});
  EXPECT_EQ(MessageIndexPath(robot_api_server::Polygon::descriptor()), V{4});
  EXPECT_EQ(MessageIndexPath(arm_control::ArmControlResp::descriptor()), V{21});
  // Read from the outside in: first message of the file, second message inside it, first message
  // inside that one.
  EXPECT_EQ(
      MessageIndexPath(lumarok_base_station_cloud::BaseStationInfoReportState_WorkState_AbnormalTask::descriptor()),
      (V{0, 1, 0}));
  EXPECT_EQ(MessageIndexPath(lumarok_base_station_cloud::BaseStationInfoReportAbnormal_AbnormalSensor::descriptor()),
            (V{2, 0}));
  EXPECT_EQ(EnumIndexPath(arm_control::ArmControlErrType_descriptor()), V{6});
  EXPECT_EQ(EnumIndexPath(device_info::HardwareBoardType_descriptor()), V{2});
  EXPECT_EQ(EnumIndexPath(session_manage::SessionState_descriptor()), V{1});
  EXPECT_EQ(EnumIndexPath(task_center::EnumInnerStationType_descriptor()), V{0});

  // Flattened order: the top-level messages, then the nested ones.
  auto flat = FlattenedMessages(lumarok_base_station_cloud::Point::descriptor()->file());
  // Nine top-level messages fill 0 to 8 and the nested ones 9 to 12. AbnormalTask, two levels
  // down, comes before AbnormalSensor: the walk finishes what is nested in one top-level message
  // before it turns to the next.
  ASSERT_EQ(flat.size(), 13u);
  EXPECT_EQ(flat[8]->name(), "AvailableBaseStationRsp");
  EXPECT_EQ(flat[9]->full_name(), "lumarok_base_station_cloud.BaseStationInfoReportState.ReadyState");
  EXPECT_EQ(flat[12]->full_name(), "lumarok_base_station_cloud.BaseStationInfoReportAbnormal.AbnormalSensor");
}

TEST(EnumNames, DeclaredNamesElseDecimal) {
  struct Case {
    const google::protobuf::EnumDescriptor* e;
    int number;
    // The declared name exactly as the schema spells it, or the number in decimal when no value
    // has it, with its sign: -3 gives "-3".
    const char* want;
  };
  const Case cases[] = {
      {task_center::EnumInnerStationType_descriptor(), 3, "INNER_STATION_TYPE_EG"},
      {task_center::EnumInnerStationType_descriptor(), 4, "4"},
      {task_center::EnumTaskType_descriptor(), 20, "TASK_TYPE_PATROL_CLEANING"},
      {task_center::EnumTaskType_descriptor(), 7, "7"},
      {task_center::EnumFsmSubStatus_descriptor(), 412, "FSM_GET_TAKE_WAIT_LIFT"},
      {task_center::EnumFsmSubStatus_descriptor(), 199, "199"},
      {lift_system::LiftControlCmd_descriptor(), 20001, "CMD_CLOSE_LIFT_DEV_API"},
      {lift_system::LiftControlCmd_descriptor(), 10002, "10002"},
      {device_info::RobotVersionEnum_descriptor(), 65535, "ROBOT_VERSION_UNKNOWN"},
      {device_info::RobotVersionEnum_descriptor(), 5, "5"},
      {session_manage::SessionState_descriptor(), 5, "Closeing"},
      {session_manage::SessionType_descriptor(), 0, "Arm_CONTROL"},
      {arm_control::AutomaticDressChange_descriptor(), 0, "Unknow"},
      {arm_control::ControlType_descriptor(), 20, "20"},
      {arm_control::ControlType_descriptor(), -3, "-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(EnumName(c.e, c.number), c.want) << c.e->full_name() << " " << c.number;
  // EnumString takes the typed value and finds the descriptor from its type, where EnumName has to
  // be given one.
  EXPECT_EQ(EnumString(task_center::HAICLevel_semi_polluted), "HAICLevel_semi_polluted");
  EXPECT_EQ(EnumNumber(task_center::EnumTaskType_descriptor(), "TASK_TYPE_PATROL_CLEANING"), 20);
  EXPECT_EQ(EnumNumber(lift_system::LiftControlCmd_descriptor(), "CMD_UPDATE_LIFT_SYSTEM_CONFIG"), 10000);
  // An unknown name yields nullopt and not 0, since 0 can be a declared number.
  EXPECT_EQ(EnumNumber(task_center::EnumTaskType_descriptor(), "TASK_TYPE_NONE"), std::nullopt);
}

}  // namespace
}  // namespace tallowin
