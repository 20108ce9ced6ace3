// The robot API server and robot middleware bridge schemas as registered:
// files by path with their counts, imports, HTTP bindings, version stamps
// and streaming kinds.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/robot_api_server.pb.h"
#include "cloud/rosproxy.pb.h"
#include "google/api/annotations.pb.h"
#include "utils/service_version.pb.h"

namespace tallowin::testing {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;

// Message types with nested messages and map entries, as a file's message
// table holds them.
int CountMessages(const Descriptor* d) {
  // Starts at one for the message itself, so a leaf returns 1. A map field adds one more, because
  // protobuf gives it a synthetic nested entry type: a message with one nested message and one map
  // field counts 3.
  int n = 1;
  for (int i = 0; i < d->nested_type_count(); ++i) n += CountMessages(d->nested_type(i));
  return n;
}
// Covers only enums declared inside this message, at any depth. Enums at file level belong to no
// message, so the caller has to add them itself.
int CountEnums(const Descriptor* d) {
  int n = d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) n += CountEnums(d->nested_type(i));
  return n;
}

// Looks among the descriptors linked into this binary. The path must match the registered name
// exactly, and an unknown path gives null. The pool owns the result. A file reached only through
// another's imports is found too, as cloud/task_types.proto is here.
const FileDescriptor* File(const std::string& path) { return DescriptorPool::generated_pool()->FindFileByName(path); }

TEST(FleetApiCensusTest, FilesRegisterWithTheirCounts) {
  struct Row {
    const char* path;
    const char* package;
    // Messages and enums include nested ones, while extensions are those declared at file level
    // only.
    int messages, enums, services, methods, extensions;
  } rows[] = {
      {"cloud/robot_api_server.proto", "robot_api_server", 83, 3, 1, 39, 0},
      {"cloud/task_types.proto", "robot_api_server", 2, 0, 0, 0, 0},
      {"cloud/trash_types.proto", "robot_api_server", 3, 0, 0, 0, 0},
      {"cloud/version_types.proto", "robot_api_server", 3, 3, 0, 0, 0},
      {"cloud/rosproxy.proto", "rosproxy", 93, 3, 1, 50, 0},
      {"google/api/http.proto", "google.api", 3, 0, 0, 0, 0},
      {"google/api/annotations.proto", "google.api", 0, 0, 0, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    const FileDescriptor* f = File(r.path);
    // A fatal assertion leaves the whole test, not just this row, so rows after a missing file are
    // not checked. It has to come before the first use of f.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->package(), r.package);
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
    // Seeded with the file-level enums, which CountEnums does not see; the loop then adds those
    // inside messages.
    int messages = 0, enums = f->enum_type_count(), methods = 0;
    for (int i = 0; i < f->message_type_count(); ++i) {
      messages += CountMessages(f->message_type(i));
      enums += CountEnums(f->message_type(i));
    }
    for (int i = 0; i < f->service_count(); ++i) methods += f->service(i)->method_count();
    EXPECT_EQ(messages, r.messages);
    EXPECT_EQ(enums, r.enums);
    EXPECT_EQ(f->service_count(), r.services);
    EXPECT_EQ(methods, r.methods);
    EXPECT_EQ(f->extension_count(), r.extensions);
  }
}

TEST(FleetApiCensusTest, ImportsInOrder) {
  struct Row {
    const char* path;
    // Compared as a whole vector, so order and length both matter. An empty list requires that the
    // file imports nothing.
    std::vector<std::string> imports;
  } rows[] = {
      {"cloud/robot_api_server.proto",
       {"cloud/map_types.proto", "cloud/version_types.proto", "cloud/task_types.proto", "cloud/trash_types.proto",
        "robot/pose.proto", "robot/base_station_cloud.proto", "google/protobuf/empty.proto",
        "google/api/annotations.proto", "utils/uuid.proto", "cloud/device_info.proto",
        "robot/base_station_manager.proto"}},
      {"cloud/rosproxy.proto",
       {"robot/pose.proto", "robot/task_center.proto", "robot/data_center.proto", "robot/lift_system.proto",
        "google/protobuf/empty.proto", "utils/service_version.proto", "utils/uuid.proto", "robot/wc_clean_task.proto"}},
      {"cloud/task_types.proto", {"robot/pose.proto"}},
      {"cloud/trash_types.proto", {}},
      {"cloud/version_types.proto", {}},
  };
  for (const auto& r : rows) {
    const FileDescriptor* f = File(r.path);
    ASSERT_NE(f, nullptr) << r.path;
    std::vector<std::string> got;
    for (int i = 0; i < f->dependency_count(); ++i) got.push_back(f->dependency(i)->name());
    EXPECT_EQ(got, r.imports) << r.path;
  }
}

// Takes the full name with its package, such as rosproxy.RobotProxy, and gives null when no such
// service is linked in.
const google::protobuf::ServiceDescriptor* Service(const std::string& name) {
  return DescriptorPool::generated_pool()->FindServiceByName(name);
}

// Exactly the consecutive methods 12 to 26 carry a binding: 14 GETs and the
// body-less POST of DoAction.
TEST(FleetApiCensusTest, RobotApiServerHttpBindings) {
  const auto* service = Service("robot_api_server.RobotApiServer");
  ASSERT_NE(service, nullptr);
  // Each string is the method's one-based position, its name, the HTTP verb and the path, in the
  // format built in the loop below.
  const std::vector<std::string> want = {
      "12 GetRobotList GET /api/v1/server/robot/list",
      "13 GetDefaultRobot GET /api/v1/server/robot/default",
      "14 GetRobotInfo GET /api/v1/server/robot/info",
      "15 GetRobotStatus GET /api/v1/server/robot/status",
      "16 GetCurMapPGM GET /api/v1/server/robot/get_cur_map",
      "17 GetMapPGM GET /api/v1/server/robot/get_map",
      "18 GetCurTaskPaths GET /api/v1/server/robot/get_cur_task_paths",
      "19 LoginRobot GET /api/v1/server/robot/login",
      "20 GetCleanSum GET /api/v1/server/robot/clean_sum",
      "21 GetCleanInfo GET /api/v1/server/robot/clean_info",
      "22 GetTaskRecordInfo GET /api/v1/server/robot/task_info",
      "23 DoAction POST /api/v1/server/robot/do",
      "24 GetCleanList GET /api/v1/server/robot/clean_list",
      "25 RobotStatusTopic GET /api/v1/server/robot/robot_topic",
      "26 GetTrashList GET /api/v1/server/robot/waste_list",
  };
  std::vector<std::string> got;
  for (int i = 0; i < service->method_count(); ++i) {
    const MethodDescriptor* m = service->method(i);
    // Methods without a binding are skipped but still advance i, so the numbers stay positions in
    // the service. A binding added to another method shows up as an extra entry and fails the
    // comparison.
    if (!m->options().HasExtension(google::api::http)) continue;
    const google::api::HttpRule& rule = m->options().GetExtension(google::api::http);
    // The rule's pattern is a oneof, so at most one verb is set. Any verb but GET and POST becomes
    // a bare OTHER, which matches no expected string.
    std::string verb = rule.has_get() ? "GET " + rule.get() : rule.has_post() ? "POST " + rule.post() : "OTHER";
    EXPECT_EQ(rule.body(), "") << m->name();
    EXPECT_EQ(rule.additional_bindings_size(), 0) << m->name();
    // DoAction has index 22 and so gives "23 DoAction POST /api/v1/server/robot/do". Inserting a
    // method before it changes the number and fails the test even if the binding is the same.
    got.push_back(std::to_string(i + 1) + " " + m->name() + " " + verb);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(Service("rosproxy.RobotProxy")->method(0)->options().HasExtension(google::api::http), false);
}

TEST(FleetApiCensusTest, VersionStamps) {
  // GetExtension returns the default when the option is unset, so this equality also shows that
  // the stamp is present. Absence needs HasExtension, as on the next line.
  EXPECT_EQ(Service("rosproxy.RobotProxy")->options().GetExtension(utils::service_version), "20250904101500");
  EXPECT_FALSE(Service("robot_api_server.RobotApiServer")->options().HasExtension(utils::service_version));
}

// The streaming methods; every other method of the two services is unary.
TEST(FleetApiCensusTest, StreamingKinds) {
  struct Row {
    const char* method;
    // Both true means streaming in both directions; client alone means many requests and one
    // response.
    bool client, server;
  } rows[] = {
      {"robot_api_server.RobotApiServer.RobotStatusTopic", true, true},
      {"robot_api_server.RobotApiServer.GetResources", false, true},
      {"rosproxy.RobotProxy.TopicData", true, true},
      {"rosproxy.RobotProxy.TopicStatusData", true, true},
      {"rosproxy.RobotProxy.TeleControl", true, false},
  };
  int streaming = 0;
  for (const char* name : {"robot_api_server.RobotApiServer", "rosproxy.RobotProxy"}) {
    const auto* s = Service(name);
    for (int i = 0; i < s->method_count(); ++i) {
      // The OR yields 0 or 1, so a method that streams both ways, such as TopicData, counts once.
      streaming += s->method(i)->client_streaming() || s->method(i)->server_streaming();
    }
  }
  // The table holds five distinct methods, each with a flag set. Together with this total, that
  // rules out a streaming method missing from the table.
  EXPECT_EQ(streaming, 5);
  for (const auto& r : rows) {
    const MethodDescriptor* m = DescriptorPool::generated_pool()->FindMethodByName(r.method);
    ASSERT_NE(m, nullptr) << r.method;
    EXPECT_EQ(m->client_streaming(), r.client) << r.method;
    EXPECT_EQ(m->server_streaming(), r.server) << r.method;
  }
}

// Names that the wire carries as they are spelled, and the one oneof.
TEST(FleetApiCensusTest, NamesAsSpelled) {
  const auto* pool = DescriptorPool::generated_pool();
  // Lookup is case-sensitive: StartTeleControl and StopTelecontrol differ in their inner capital,
  // and tidying either spelling makes its lookup return null.
  for (const char* method : {"rosproxy.RobotProxy.CompartmentMappingisCompelete", "rosproxy.RobotProxy.GetFSMStatus",
                             "rosproxy.RobotProxy.StartTeleControl", "rosproxy.RobotProxy.StopTelecontrol",
                             "robot_api_server.RobotApiServer.CreateDeviceBoardAssociation",
                             "robot_api_server.RobotApiServer.UploadWorkMap"}) {
    EXPECT_NE(pool->FindMethodByName(method), nullptr) << method;
  }
  // The method and its request type are spelled differently, so neither name can be derived from
  // the other.
  EXPECT_EQ(pool->FindMethodByName("rosproxy.RobotProxy.CompartmentMappingisCompelete")->input_type()->name(),
            "CompartmentMappingIsCompleteReq");
  EXPECT_EQ(pool->FindMethodByName("robot_api_server.RobotApiServer.UploadWorkMap")->input_type()->name(),
            "UploadworkMapReq");
  // Protobuf scopes enum values beside their enum, not inside it, so the full name is the package
  // and the value without the enum's name.
  EXPECT_NE(pool->FindEnumValueByName("robot_api_server.DeviceStatusTypeUnknow"), nullptr);
  EXPECT_NE(pool->FindEnumValueByName("robot_api_server.DeviceStatusTypeAuto_maintain"), nullptr);

  const Descriptor* create = robot_api_server::CreateDeviceReq::descriptor();
  // This count includes the synthetic oneofs of proto3 optional fields, so adding an optional
  // field here would also change it.
  ASSERT_EQ(create->oneof_decl_count(), 1);
  EXPECT_EQ(create->oneof_decl(0)->name(), "DeviceVersion");
  ASSERT_EQ(create->oneof_decl(0)->field_count(), 2);
  EXPECT_EQ(create->oneof_decl(0)->field(0)->name(), "RobotVersion");
  EXPECT_EQ(create->oneof_decl(0)->field(1)->name(), "StationVersion");
  // A zero-based position among the file's top-level messages, so adding or moving a message ahead
  // of this one shifts it.
  EXPECT_EQ(create->index(), 73);
  // Index 92 is the 93rd top-level message. The census above counts 93 for this file with nested
  // types included, so this one is the last and none are nested.
  EXPECT_EQ(rosproxy::RollbackTeachingPointResp::descriptor()->index(), 92);
}

}  // namespace
}  // namespace tallowin::testing
