#include "robot-libs/protobuf/descriptors.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/device_info.pb.h"
#include "cloud/map_types.pb.h"
#include "cloud/session_types.pb.h"
#include "robot/base_station_cloud.pb.h"
#include "robot/inner_task_center.pb.h"
#include "robot/lift_system.pb.h"
#include "robot/task_center.pb.h"
#include "tests/support/run_command.h"
#include "utils/uuid.pb.h"

namespace tallowin {
namespace {

using google::protobuf::DescriptorPool;

TEST(CompressedDescriptor, MadeOnceAndReadableByGzip) {
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("utils/uuid.proto");
  ASSERT_NE(file, nullptr);
  std::vector<const std::string*> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g, file] { g = &RawDescGZIP(file); });
  for (auto& t : threads) t.join();
  for (const std::string* g : got) EXPECT_EQ(g, got[0]);  // one value, made once

  const std::string& gz = *got[0];
  ASSERT_GT(gz.size(), 18u);
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
  std::string raw = testing::Gunzip(gz);
  EXPECT_EQ(raw, SerializedDescriptor(file));

  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(raw));
  EXPECT_EQ(proto.name(), "utils/uuid.proto");
  EXPECT_EQ(proto.package(), "utils");
  ASSERT_EQ(proto.message_type_size(), 2);
  EXPECT_EQ(proto.message_type(1).field(0).type_name(), ".utils.UUID");
  EXPECT_EQ(proto.message_type(1).field(0).json_name(), "uuids");
  EXPECT_EQ(proto.syntax(), "proto3");
}

TEST(CompressedDescriptor, StoredBlocksOfAnySize) {
  std::string big(150000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  for (const std::string& data : {std::string(), std::string("x"), std::string(65535, 'a'), big}) {
    SCOPED_TRACE(data.size());
    std::string gz = GzipStored(data);
    size_t blocks = data.empty() ? 1 : (data.size() + 65534) / 65535;
    EXPECT_EQ(gz.size(), 10 + blocks * 5 + data.size() + 8);
    EXPECT_EQ(testing::Gunzip(gz), data);
  }
  // Service and option content survive the round trip.
  const auto* f = DescriptorPool::generated_pool()->FindFileByName("cloud/arm_control.proto");
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(testing::Gunzip(RawDescGZIP(f))));
  ASSERT_EQ(proto.service_size(), 3);
  EXPECT_EQ(proto.message_type(4).field(0).json_name(), "Position");
}

TEST(IndexPaths, MessagesAndEnums) {
  using V = std::vector<int>;
  EXPECT_EQ(LegacyMessageDescriptor(utils::UUIDs::descriptor()).path, V{1});
  EXPECT_EQ(LegacyMessageDescriptor(utils::UUIDs::descriptor()).gzip, &RawDescGZIP(utils::UUIDs::descriptor()->file()));
  EXPECT_EQ(MessageIndexPath(robot_api_server::Polygon::descriptor()), V{4});
  EXPECT_EQ(MessageIndexPath(arm_control::ArmControlResp::descriptor()), V{21});
  EXPECT_EQ(
      MessageIndexPath(lumarok_base_station_cloud::BaseStationInfoReportState_WorkState_AbnormalTask::descriptor()),
      (V{0, 1, 0}));
  EXPECT_EQ(MessageIndexPath(lumarok_base_station_cloud::BaseStationInfoReportAbnormal_AbnormalSensor::descriptor()),
            (V{2, 0}));
  EXPECT_EQ(LegacyEnumDescriptor(arm_control::ArmControlErrType_descriptor()).path, V{6});
  EXPECT_EQ(EnumIndexPath(device_info::HardwareBoardType_descriptor()), V{2});
  EXPECT_EQ(EnumIndexPath(session_manage::SessionState_descriptor()), V{1});
  EXPECT_EQ(EnumIndexPath(task_center::EnumInnerStationType_descriptor()), V{0});

  // Flattened order: the top-level messages, then the nested ones.
  auto flat = FlattenedMessages(lumarok_base_station_cloud::Point::descriptor()->file());
  ASSERT_EQ(flat.size(), 13u);
  EXPECT_EQ(flat[8]->name(), "AvailableBaseStationRsp");
  EXPECT_EQ(flat[9]->full_name(), "lumarok_base_station_cloud.BaseStationInfoReportState.ReadyState");
  EXPECT_EQ(flat[12]->full_name(), "lumarok_base_station_cloud.BaseStationInfoReportAbnormal.AbnormalSensor");
}

TEST(EnumNames, DeclaredNamesElseDecimal) {
  struct Case {
    const google::protobuf::EnumDescriptor* e;
    int number;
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
  EXPECT_EQ(EnumString(task_center::HAICLevel_semi_polluted), "HAICLevel_semi_polluted");
  EXPECT_EQ(EnumNumber(task_center::EnumTaskType_descriptor(), "TASK_TYPE_PATROL_CLEANING"), 20);
  EXPECT_EQ(EnumNumber(lift_system::LiftControlCmd_descriptor(), "CMD_UPDATE_LIFT_SYSTEM_CONFIG"), 10000);
  EXPECT_EQ(EnumNumber(task_center::EnumTaskType_descriptor(), "TASK_TYPE_NONE"), std::nullopt);
}

}  // namespace
}  // namespace tallowin
