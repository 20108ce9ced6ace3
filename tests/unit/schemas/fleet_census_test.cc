// Every fleet service schema file is registered under its path with the
// messages, enums, services, methods, imports and version stamps it defines.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/service_version.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// The count starts at 1 for the message itself. Map fields appear as nested entry types, so
// config_manage.GetConfigsResponse with its two maps counts as 3.
int CountMessages(const google::protobuf::Descriptor* d) {
  int n = 1;
  for (int i = 0; i < d->nested_type_count(); i++) n += CountMessages(d->nested_type(i));
  return n;
}

// Covers enums declared inside d at any depth. Those at the top level of the file belong to no
// message and are added by the caller.
int CountEnums(const google::protobuf::Descriptor* d) {
  int n = d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); i++) n += CountEnums(d->nested_type(i));
  return n;
}

// A row has room for a single service because the test requires exactly one per file. Methods are
// counted here, not named.
struct FileCensus {
  const char* path;
  const char* package;
  int messages;  // nested messages and map entries included
  int enums;     // nested enums included
  const char* service;
  int methods;
  const char* stamp;  // "" when the service carries none
  std::vector<std::string> imports;
};

const std::string kEmpty = "google/protobuf/empty.proto";
const std::string kTimestamp = "google/protobuf/timestamp.proto";
const std::string kVersion = "utils/service_version.proto";
const std::string kUuid = "utils/uuid.proto";

TEST(FleetSchemaCensus, EveryFileIsRegisteredAsDefined) {
  // Imports must be listed in the order the schema file has them. A row with a stamp also lists
  // kVersion, since a file has to import the extension it uses as an option.
  const std::vector<FileCensus> files = {
      {"cloud/robot_pty.proto",
       "robot_pty",
       9,
       2,
       "PtyService",
       5,
       "20240129212000",
       {kTimestamp, kEmpty, kVersion, kUuid}},
      {"cloud/robot_tunnel.proto",
       "robot_tunnel",
       10,
       0,
       "RobotService",
       3,
       "",
       {kEmpty, kTimestamp, "utils/address.proto", kUuid}},
      {"cloud/robot_ping.proto",
       "robot_ping",
       6,
       2,
       "RobotPingService",
       2,
       "20240129212000",
       {kEmpty, kVersion, "cloud/arm_control.proto"}},
      {"cloud/robot_config_manage.proto",
       "robot_config_manage",
       0,
       0,
       "RobotConfigManageService",
       2,
       "20240322102000",
       {kEmpty, kVersion}},
      {"cloud/robot_upload_data.proto",
       "robot_upload_data",
       2,
       0,
       "RobotUploadDataService",
       2,
       "20240228142000",
       {kEmpty, kVersion, kUuid, "cloud/meta_backend.proto"}},
      {"cloud/robot_trigger.proto",
       "robot_trigger",
       0,
       0,
       "RobotTriggerService",
       2,
       "20240314212000",
       {kEmpty, kVersion}},
      {"cloud/robot_calibration_manage.proto",
       "robot_calibration_manage",
       0,
       0,
       "RobotCalibrationManageService",
       3,
       "20241101120820",
       {kEmpty, kVersion}},
      {"cloud/meta_backend.proto", "meta_backend", 19, 2, "MetaService", 8, "", {kTimestamp, kUuid}},
      {"cloud/robot_ota_server.proto", "robot_ota_server", 6, 3, "RobotOtaServer", 3, "", {}},
      {"cloud/robot_ota.proto",
       "robot_ota",
       2,
       0,
       "RobotOTAService",
       2,
       "20240226192000",
       {kEmpty, kVersion, "cloud/robot_ota_server.proto"}},
      {"cloud/robot_data_sync.proto",
       "robot_data_sync",
       2,
       0,
       "DataSyncService",
       3,
       "",
       {kEmpty, kUuid, "cloud/device_info.proto"}},
      {"cloud/robot_record.proto", "robot_record", 2, 0, "RobotRecordService", 1, "", {}},
      {"cloud/lumarok-canal.proto", "robot_api_server", 2, 3, "LumarokCanalServer", 1, "", {}},
      {"cloud/config_manage.proto", "config_manage", 44, 0, "ConfigManageService", 19, "", {kTimestamp, kUuid}},
      {"cloud/ota_server.proto", "ota_server", 35, 2, "OtaServer", 12, "", {}},
  };
  for (const auto& want : files) {
    SCOPED_TRACE(want.path);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(want.path);
    // The loop runs in the test body itself, so a file that is not registered ends the test and
    // the rows after it are not checked.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), want.package);
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    // Starts from the enums at file level; the loop below adds the nested ones, message by
    // message.
    int messages = 0, enums = file->enum_type_count();
    for (int i = 0; i < file->message_type_count(); i++) {
      messages += CountMessages(file->message_type(i));
      enums += CountEnums(file->message_type(i));
    }
    EXPECT_EQ(messages, want.messages);
    EXPECT_EQ(enums, want.enums);
    EXPECT_EQ(file->extension_count(), 0);
    // Has to hold before service(0) is read, and a second service would otherwise go unnoticed.
    ASSERT_EQ(file->service_count(), 1);
    const auto* service = file->service(0);
    EXPECT_EQ(service->name(), want.service);
    EXPECT_EQ(service->method_count(), want.methods);
    // The generated extension identifier gives the value its type, so no reflection is needed. An
    // option that is not set reads as the empty string, which is what the rows without a stamp
    // expect.
    EXPECT_EQ(service->options().GetExtension(utils::service_version), want.stamp);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); i++) imports.push_back(file->dependency(i)->name());
    // Whole vectors are compared, so a changed order fails just as a missing import does.
    EXPECT_EQ(imports, want.imports);
  }
}

TEST(FleetSchemaCensus, DeclarationOrdersAndStreamsAreAsDefined) {
  const auto* pool = DescriptorPool::generated_pool();
  // Index paths follow declaration order, not field numbers or names.
  const auto* tunnel = pool->FindMessageTypeByName("robot_tunnel.Tunnel");
  ASSERT_NE(tunnel, nullptr);
  std::vector<std::string> fields;
  for (int i = 0; i < tunnel->field_count(); i++) fields.push_back(tunnel->field(i)->name());
  // The list follows field(i), which counts by position in the declaration. The next check shows
  // the difference: the field at position 0 is id, yet its number is 6.
  EXPECT_EQ(fields, (std::vector<std::string>{"id", "peer", "services", "createAt", "lastSend", "lastRecv"}));
  EXPECT_EQ(tunnel->field(0)->number(), 6);
  EXPECT_TRUE(pool->FindFieldByName("robot_tunnel.Robot.services")->options().deprecated());

  // For a top-level message, index is its place in the file counting from 0, without nested types.
  // The figures agree with the census: GetConfigsResponse at 41 makes 42 top-level messages, and
  // its two map entries bring the total to 44. UnbindRobotChannelResp at 34 is likewise the last
  // of 35.
  struct Index {
    const char* type;
    int index;
  } indexes[] = {
      {"config_manage.FileContent", 0},
      {"config_manage.GetConfigsResponse", 41},
      {"ota_server.Package", 0},
      {"ota_server.UnbindRobotChannelResp", 34},
      {"meta_backend.Metadata", 0},
      {"meta_backend.ListObjWithRangeTimeResponse", 17},
      {"robot_ping.JointAngle", 0},
      {"robot_ping.PingResponse", 5},
      {"robot_tunnel.GetRobotsStatusRequest", 0},
      {"robot_tunnel.Robot", 9},
      {"robot_pty.WinSize", 0},
      {"robot_pty.CloseSessionResponse", 7},
  };
  // Moving a message within its schema file changes the index of those around it, even though
  // names and bytes on the wire stay the same.
  for (const auto& want : indexes) {
    const auto* d = pool->FindMessageTypeByName(want.type);
    ASSERT_NE(d, nullptr) << want.type;
    EXPECT_EQ(d->index(), want.index) << want.type;
  }
  const auto* configs = pool->FindMessageTypeByName("config_manage.GetConfigsResponse");
  // Each map field gets a nested entry type named after it, such as VersionsEntry, in the order
  // the fields are declared. The count is asserted first because both entries are then read by
  // position.
  ASSERT_EQ(configs->nested_type_count(), 2);
  EXPECT_EQ(configs->nested_type(0)->name(), "VersionsEntry");
  EXPECT_EQ(configs->nested_type(1)->name(), "ConfigsEntry");
  // Enums are numbered separately from messages, again from 0. AckStatus at 2 is therefore the
  // last of the three enums its file has in the census.
  EXPECT_EQ(pool->FindEnumTypeByName("meta_backend.ObjState")->index(), 0);
  EXPECT_EQ(pool->FindEnumTypeByName("ota_server.ModuleType")->index(), 1);
  EXPECT_EQ(pool->FindEnumTypeByName("robot_ota_server.OTAStatus")->index(), 2);
  EXPECT_EQ(pool->FindEnumTypeByName("robot_api_server.AckStatus")->index(), 2);

  // A full method name is package, service and method joined by dots, unlike the gRPC path with
  // its slashes.
  for (const char* bidi :
       {"robot_pty.PtyService.AttachSession", "robot_api_server.LumarokCanalServer.StartWatchEvent"}) {
    const auto* m = pool->FindMethodByName(bidi);
    ASSERT_NE(m, nullptr) << bidi;
    // Both flags are needed, as either one alone would be a stream in a single direction.
    EXPECT_TRUE(m->client_streaming() && m->server_streaming()) << bidi;
  }
}

}  // namespace
