// Every schema file of the shared message schemas is registered by its path
// with the types, services and imports it declares. The test refers to no
// generated header, so it also shows that files no code uses are registered.
#include "tests/unit/schemas/census.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowin {
namespace {

using google::protobuf::DescriptorPool;
using schemas_test::FileCensus;

// The rows are what ExpectCensus holds each registered file against, in the order path, package,
// messages, enums, enum values, imports, services. Imports and services are compared as joined
// text, so their order within a row must match the schema file. The enum value figure is a sum
// over the file's enums: robot/inner_task_center.proto has one enum with 4 values. An empty stamp
// is written as nothing between "@" and ":", as in "BaseStationService@:UploadStationInfo".
const std::vector<FileCensus>& Census() {
  static const std::vector<FileCensus> kFiles = {
      {"utils/uuid.proto", "utils", 2, 0, 0, {}, {}},
      {"utils/address.proto", "utils", 4, 0, 0, {}, {}},
      {"utils/service_version.proto", "utils", 1, 0, 0, {"google/protobuf/descriptor.proto"}, {}},
      {"robot/pose.proto", "pose", 5, 0, 0, {}, {}},
      {"robot/inner_task_center.proto", "task_center", 3, 1, 4, {}, {}},
      {"robot/task_center.proto", "task_center", 22, 13, 95, {"robot/pose.proto"}, {}},
      {"robot/wc_clean_task.proto", "wc_clean_task", 11, 6, 42, {"utils/uuid.proto", "robot/pose.proto"}, {}},
      {"robot/data_center.proto", "data_center", 6, 0, 0, {}, {}},
      {"robot/lift_system.proto", "lift_system", 22, 6, 40, {"robot/inner_task_center.proto", "robot/pose.proto"}, {}},
      {"robot/map_transmission.proto",
       "map_transmission",
       16,
       3,
       21,
       {"utils/uuid.proto", "google/protobuf/empty.proto", "utils/service_version.proto", "robot/pose.proto",
        "google/protobuf/timestamp.proto"},
       {"MapTransmission@20250707100300:GetVersion,GetUploadStatus,GetDownloadStatus,GetTrackDownloadStatus,"
        "CreateUploadTask,CreateDownloadTask,CreateTrackDownloadTask,NotifyReupload"}},
      {"robot/base_station_common.proto", "lumarok_base_station_common", 5, 1, 31, {}, {}},
      {"robot/base_station_cloud.proto",
       "lumarok_base_station_cloud",
       13,
       0,
       0,
       {"robot/base_station_common.proto"},
       {"BaseStationService@:UploadStationInfo"}},
      {"robot/base_station_manager.proto",
       "lumarok_base_station_manager",
       8,
       1,
       3,
       {"robot/base_station_common.proto", "robot/pose.proto", "google/protobuf/timestamp.proto",
        "robot/task_center.proto"},
       {"BaseStationManager@:alloc,keep,free"}},
      {"cloud/map_types.proto",
       "robot_api_server",
       7,
       0,
       0,
       {"robot/pose.proto", "robot/task_center.proto", "utils/uuid.proto"},
       {}},
      {"cloud/device_info.proto", "device_info", 0, 3, 18, {}, {}},
      {"cloud/session_types.proto", "session_manage", 0, 2, 8, {}, {}},
      {"cloud/arm_control.proto",
       "arm_control",
       22,
       7,
       61,
       {"google/protobuf/timestamp.proto", "utils/service_version.proto", "google/protobuf/empty.proto",
        "utils/uuid.proto"},
       {"ArmControlServer@:ArmControl<=>", "ArmControlProxyServer@20250506212000:GetVersion,ArmControl<=>",
        "ArmControlStreamServer@20250506212000:GetVersion,ArmTeleStream<=>"}},
  };
  return kFiles;
}

TEST(SchemaCensus, EveryFileRegisteredWithItsDeclarations) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // ExpectCensus reads each service's stamp through this same extension descriptor, so its absence
  // has to end the test here, before the first row is looked at.
  const google::protobuf::FieldDescriptor* stamp_ext = pool->FindExtensionByName("utils.service_version");
  ASSERT_NE(stamp_ext, nullptr);
  EXPECT_EQ(stamp_ext->number(), 50592);
  EXPECT_EQ(stamp_ext->containing_type()->full_name(), "google.protobuf.ServiceOptions");

  int robot_messages = 0;
  // The ASSERT inside ExpectCensus returns from that helper only, so a file that is not registered
  // fails its own row and the loop still goes on to the next one.
  for (const FileCensus& want : Census()) {
    schemas_test::ExpectCensus(want);
    // rfind with position 0 can match only at the start of the path, which makes it a prefix test.
    // The sum is over the table's own figures, 5+3+22+11+6+22+16+5+13+8 = 111, so a row that is
    // dropped or edited shows up even when each remaining row matches its file.
    if (want.path.rfind("robot/", 0) == 0) robot_messages += want.messages;
  }
  EXPECT_EQ(robot_messages, 111);  // the ten robot-side files of this group
}

TEST(SchemaCensus, SharedPackagesAndNamesakesStayApart) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // Both robot/inner_task_center.proto and robot/task_center.proto declare the package
  // task_center, so the full name does not tell the file. The descriptor's file does.
  const auto* inner = pool->FindMessageTypeByName("task_center.InnerPoint");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->file()->name(), "robot/inner_task_center.proto");
  EXPECT_EQ(pool->FindMessageTypeByName("task_center.TaskDesc")->file()->name(), "robot/task_center.proto");
  // Two messages are called UUID, one with a bytes field and one with a string field. Mixing them
  // up would change the JSON form, where bytes are written in base64 and a string as it is.
  EXPECT_EQ(pool->FindMessageTypeByName("utils.UUID")->field(0)->type(), google::protobuf::FieldDescriptor::TYPE_BYTES);
  EXPECT_EQ(pool->FindMessageTypeByName("lumarok_base_station_common.UUID")->field(0)->type(),
            google::protobuf::FieldDescriptor::TYPE_STRING);
  // A pool holds one descriptor per type, so differing pointers mean differing types, though both
  // are named Pose.
  EXPECT_NE(pool->FindMessageTypeByName("arm_control.Pose"), pool->FindMessageTypeByName("pose.Pose"));
  EXPECT_EQ(pool->FindEnumTypeByName("session_manage.SessionState")->file()->name(), "cloud/session_types.proto");
}

}  // namespace
}  // namespace tallowin
