// The robot-side and cloud schemas that are registered but never called:
// every file by its path with its counts, imports and services, the robot
// group as a whole, and the services that get no generated stubs. Apart from
// the service-version extension the test names no generated header, so it
// also shows that files no code uses are registered.
#include <dirent.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "robot-libs/protobuf/descriptors.h"
#include "tests/unit/schemas/census.h"
#include "utils/service_version.pb.h"

namespace tallowin {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using schemas_test::FileCensus;
using schemas_test::Imports;
using schemas_test::Join;

// Holds one row for each file: path, package, counts, imports in the order of their statements,
// and services. A service is written as its name, "@", its version stamp, ":" and its methods, and
// nothing stands between "@" and ":" when it has no stamp. The stamps appear again in the first
// test below and the robot counts in the robot group's table, so a change to a schema may have to
// be made in both places. The table is built on the first call and shared from then on.
const std::vector<FileCensus>& Census() {
  static const std::vector<FileCensus> kFiles = {
      {"robot/base_station_mqtt.proto",
       "lumarok_base_station_mqtt",
       17,
       7,
       31,
       {"robot/base_station_common.proto", "robot/base_station_cloud.proto"},
       {}},
      {"robot/bottom_interact_center.proto", "common_pack", 0, 2, 16, {}, {}},
      {"robot/cleaning_component.proto", "cleaning_component", 20, 15, 66, {}, {}},
      {"robot/diag_srv.proto", "diag_srv", 1, 2, 3, {}, {}},
      {"robot/embedded_ota.proto", "embedded_ota", 4, 2, 6, {}, {"EmbeddedOta@:OtaStart,GetOtaState"}},
      {"robot/execute_engine.proto", "execute_engine", 0, 1, 2, {}, {}},
      {"robot/hardware_information.proto",
       "hardware_information",
       2,
       0,
       0,
       {},
       {"HardwareInformation@:GetHardwareInformation"}},
      {"robot/monitor.proto", "monitor", 4, 1, 2, {}, {}},
      {"robot/motor_data.proto", "motor_data", 3, 0, 0, {"robot/sensor_data.proto"}, {}},
      {"robot/robot.proto",
       "robot",
       1,
       0,
       0,
       {"robot/cleaning_component.proto", "robot/sensor_data.proto", "robot/motor_data.proto"},
       {}},
      {"robot/robot_common.proto", "robot_common", 0, 5, 229, {}, {}},
      {"robot/sensor_data.proto", "bottom_internal", 7, 6, 29, {}, {}},
      {"robot/temporary_docking_point.proto",
       "lumarok_temporary_docking_point",
       10,
       0,
       0,
       {"robot/pose.proto", "google/protobuf/timestamp.proto", "utils/uuid.proto"},
       {"TdpService@:AllocTdp,KeepTdp,FreeTdp"}},
      {"robot/track_teaching.proto",
       "track_teaching",
       4,
       0,
       0,
       {"robot/wc_clean_task.proto", "utils/uuid.proto", "robot/pose.proto"},
       {}},
      {"cloud/lift_system_cloud.proto",
       "lift_system_cloud",
       27,
       5,
       27,
       {"robot/pose.proto"},
       {"LifySystemService@:GetTakeLiftWaitPoint,GetLift,OrderLift,GetLiftArrivedInfo,OperateLiftDoor,EndTakeLift,"
        "GetLiftDeviceInfo,ContinueUseLiftWaitPoint,ContinueUseLift,AbandonLiftWaitPoint,AbandonLift"}},
      {"cloud/action_backend.proto",
       "action_backend",
       8,
       0,
       0,
       {"robot/task_center.proto"},
       {"ActionBackend@:DoTask{},GetSimpleTaskDescByName{},DoAction{},GetData{}"}},
      {"cloud/task_manage.proto",
       "task_manage",
       7,
       2,
       10,
       {"robot/pose.proto", "robot/task_center.proto", "google/protobuf/duration.proto",
        "google/protobuf/timestamp.proto", "google/protobuf/empty.proto", "cloud/operate_diagnostic.proto"},
       {"TaskManage@:SyncCronTask{},UpdateRecordStatus{},TaskDataManage{},UploadHistoryFailure{},"
        "UploadCurrentFailures{}"}},
      {"cloud/coverageplanninng.proto",
       "coverageplanning",
       9,
       0,
       0,
       {},
       {"Coverage@:getRoomSegmentation{},getRoomExploration{}"}},
      {"cloud/cron_service.proto",
       "crond_service",
       15,
       0,
       0,
       {},
       {"CronService@:CreateCronTask{},UpdateCronTask{},ReadCronTasks{},ReadCronTaskDetail{},DelCronTask{},"
        "CreateRepeatTest{},DelRepeatTest{}"}},
      {"cloud/permission.proto",
       "permission_service",
       16,
       0,
       0,
       {"utils/uuid.proto", "utils/service_version.proto", "google/rpc/status.proto"},
       {"PermissionService@20240314110000:GetTopDistributorByAdmin,GetCustomersByAdmin,"
        "GetChildDistributorsByDistributor,GetAdminsByDistributor,AddChildDistributorByDistributor,"
        "DeleteChildDistributorByDistributor,AddAdminByDistributor,DeleteAdminByDistributor,"
        "AddCustomerByDistributor,DeleteCustomerByDistributor,GetParentDistributor,UpdateParentDistributor,"
        "UpdateDistributorByCustomer,GetAdminsByCustomer,AddAdminByCustomer,DeleteAdminByCustomer"}},
      {"cloud/deploy.proto",
       "deploy",
       4,
       2,
       9,
       {"google/protobuf/empty.proto"},
       {"RunnerToJumpService@:TriggerDeployToJump", "JumpToCloudService@:TriggerDeployToCloud",
        "RunnerToAptlyService@:TriggerDeployToAptly", "GitContentService@:TriggerUploadGitContent"}},
      {"cloud/pgm_process.proto",
       "img_handle",
       4,
       0,
       0,
       {"cloud/map_types.proto", "robot/pose.proto"},
       {"image_handle@:pgm_process{},LiftDetect{}"}},
      {"cloud/s3_server.proto", "s3_server", 4, 1, 4, {}, {"S3Server@:UploadFile,DownloadFile"}},
      {"cloud/live_control.proto",
       "live_control",
       6,
       0,
       0,
       {"utils/uuid.proto", "google/protobuf/duration.proto"},
       {"LiveControl@:GenLiveToken{},KeepLiveToken{},RevokeLiveToken{}"}},
      {"cloud/live_manage.proto",
       "live_manage",
       4,
       0,
       0,
       {"utils/uuid.proto", "google/protobuf/empty.proto", "utils/service_version.proto"},
       {"LiveManage@20250522212000:GetVersion,StartPull{},EndPull{}"}},
      {"cloud/robot_stream_video.proto",
       "robot_stream_video",
       4,
       1,
       3,
       {"google/protobuf/empty.proto", "utils/service_version.proto"},
       {"StreamVideoService@20250714212000:GetVersion,ChangeResolution,OpenStreamVideo,CloseStreamVideo"}},
      {"cloud/session_manage.proto",
       "session_manage",
       10,
       0,
       0,
       {"google/protobuf/empty.proto", "utils/uuid.proto", "utils/service_version.proto", "cloud/session_types.proto",
        "cloud/robot_stream_video.proto"},
       {"SessionManageService@:OpenSession,CloseSession,ListSession,UpdateSessionState<=>",
        "ArmControlSessionServerService@20250707092000:GetVersion,StartArmControlSessionWithToken,"
        "StopArmControlSessionWithToken"}},
      // The standard status message the permission schema answers with.
      {"google/rpc/status.proto", "google.rpc", 1, 0, 0, {"google/protobuf/any.proto"}, {}},
  };
  return kFiles;
}

TEST(FurtherSchemaCensus, EveryFileRegisteredWithItsDeclarations) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const FileCensus& want : Census()) {
    // Compares the row's counts, imports and services; the rest of the loop looks at options, for
    // which the row has no column.
    schemas_test::ExpectCensus(want);
    // No file option, no field option, no service option but the stamp.
    google::protobuf::FileDescriptorProto proto;
    // Works on a copy in proto form, where options that were never set can be told from options
    // set to their defaults.
    pool->FindFileByName(want.path)->CopyTo(&proto);
    EXPECT_FALSE(proto.has_options()) << want.path;
    for (const auto& s : proto.service()) {
      google::protobuf::ServiceOptions rest = s.options();
      // Takes the stamp out of a copy and asks that nothing is left. An option that this program
      // has no extension for stays behind as an unknown field and still counts in the size, so it
      // is caught as well.
      rest.ClearExtension(utils::service_version);
      EXPECT_EQ(rest.ByteSizeLong(), 0u) << s.name();
      for (const auto& m : s.method()) EXPECT_EQ(m.options().ByteSizeLong(), 0u) << m.name();
    }
    for (const auto& m : proto.message_type()) {
      // Covers the fields of top-level messages; fields of nested messages are not visited.
      for (const auto& field : m.field()) EXPECT_FALSE(field.has_options()) << m.name() << "." << field.name();
    }
  }
  // The stamps as the generated extension reads them.
  for (const auto& [service, stamp] : std::vector<std::pair<std::string, std::string>>{
           {"permission_service.PermissionService", "20240314110000"},
           {"live_manage.LiveManage", "20250522212000"},
           {"robot_stream_video.StreamVideoService", "20250714212000"},
           {"session_manage.ArmControlSessionServerService", "20250707092000"},
           {"session_manage.SessionManageService", ""},
           {"live_control.LiveControl", ""}}) {
    // Reads the pool's own descriptor rather than a copy, through the accessor type generated from
    // utils/service_version.proto.
    const auto& options = pool->FindServiceByName(service)->options();
    // Presence is checked apart from the value, because GetExtension returns a default for an
    // extension that is absent and cannot by itself show the difference.
    EXPECT_EQ(options.HasExtension(utils::service_version), !stamp.empty()) << service;
    EXPECT_EQ(options.GetExtension(utils::service_version), stamp) << service;
  }
}

// Methods whose request or response is no message of their own file.
TEST(FurtherSchemaCensus, MethodsTakeTheNamedTypes) {
  // All three are full names with their package, so a type with the same short name in another
  // package does not pass. This matters where a method answers with a shared type such as
  // google.rpc.Status.
  struct Row {
    const char* method;
    const char* input;
    const char* output;
  } rows[] = {
      {"permission_service.PermissionService.GetTopDistributorByAdmin", "utils.UUID",
       "permission_service.DistributorListResponse"},
      {"permission_service.PermissionService.AddChildDistributorByDistributor",
       "permission_service.DistributorAddDistributorRequest", "google.rpc.Status"},
      {"permission_service.PermissionService.AddCustomerByDistributor",
       "permission_service.DistributorAddCustomerRequest", "permission_service.CustomerResponse"},
      {"task_manage.TaskManage.UploadHistoryFailure", "manage_task_map.DiagEventInfo", "google.protobuf.Empty"},
      {"task_manage.TaskManage.UploadCurrentFailures", "manage_task_map.DiagEventInfoList", "google.protobuf.Empty"},
      {"img_handle.image_handle.pgm_process", "img_handle.pgm_process_request", "img_handle.pgm_process_reply"},
      {"img_handle.image_handle.LiftDetect", "img_handle.LiftDetectReq", "img_handle.LiftDetectResp"},
      {"coverageplanning.Coverage.getRoomSegmentation", "coverageplanning.CovMap", "coverageplanning.CovPolygonVec"},
      {"session_manage.SessionManageService.CloseSession", "session_manage.CloseSessionReq", "google.protobuf.Empty"},
      {"live_control.LiveControl.RevokeLiveToken", "live_control.RevokeLiveTokenReq",
       "live_control.RevokeLiveTokenResp"},
      {"live_manage.LiveManage.GetVersion", "google.protobuf.Empty", "utils.ServiceVersion"},
      {"deploy.GitContentService.TriggerUploadGitContent", "deploy.UploadGitContent", "google.protobuf.Empty"},
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.method);
    // The lookup takes package, service and method joined by dots and returns null if any part is
    // wrong, so a renamed service shows up here and not in the type checks.
    const MethodDescriptor* m = pool->FindMethodByName(r.method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->input_type()->full_name(), r.input);
    EXPECT_EQ(m->output_type()->full_name(), r.output);
    // None of the listed methods streams in either direction. A method that streams needs a check
    // of its own and cannot simply be added as a row.
    EXPECT_FALSE(m->client_streaming());
    EXPECT_FALSE(m->server_streaming());
  }
  // Names as the wire spells them, and nothing under another spelling.
  EXPECT_NE(pool->FindServiceByName("lift_system_cloud.LifySystemService"), nullptr);
  // The pool matches names exactly, so a corrected spelling must find nothing. Tidying up
  // LifySystemService or the doubled n in coverageplanninng.proto would change the names that
  // callers use, and these checks would fail. The same goes for the small g of
  // getRoomSegmentation.
  EXPECT_EQ(pool->FindServiceByName("lift_system_cloud.LiftSystemService"), nullptr);
  EXPECT_EQ(pool->FindMethodByName("coverageplanning.Coverage.GetRoomSegmentation"), nullptr);
  EXPECT_EQ(pool->FindFileByName("cloud/coverageplanning.proto"), nullptr);
  // A version stamp does not imply a GetVersion method: PermissionService carries a stamp but has
  // no such method, whereas LiveManage has both.
  EXPECT_EQ(pool->FindMethodByName("permission_service.PermissionService.GetVersion"), nullptr);
  EXPECT_NE(pool->FindMessageTypeByName("permission_service.AdminResponse"), nullptr);
}

// Index paths of the legacy descriptor accessors follow declaration order.
TEST(FurtherSchemaCensus, IndexPathsAndOneofOrder) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // A path holds one index for each level of nesting, counted from 0 among the declarations of the
  // same kind at that level. Inserting a message or enum before another therefore shifts the paths
  // of those after it.
  struct Row {
    const char* type;
    std::vector<int> path;
  };
  // Two rows show the limits: AbandonLiftRsp at {26} is the last of the file's 27 messages, and
  // SessionStateInfo at {4, 0} is the first message nested in the fifth top-level one.
  const Row messages[] = {
      {"monitor.CheckNodeExistRsp", {3}},         {"lift_system_cloud.WanglongConfig", {0}},
      {"lift_system_cloud.AbandonLiftRsp", {26}}, {"session_manage.ListSessionResp.SessionStateInfo", {4, 0}},
      {"action_backend.SimpleTaskDescReq", {0}},  {"action_backend.DoTaskReq", {2}},
  };
  // Enums are counted apart from messages, so LiftDoorStatus has {4} as the fifth enum of its
  // file, however many messages are declared before it.
  const Row enums[] = {
      {"robot_common.ErrCode", {2}},          {"robot_common.RobotEventSource", {4}},
      {"diag_srv.DiagSrvCmd", {1}},           {"lift_system_cloud.LiftDoorStatus", {4}},
      {"task_manage.TaskDataManageCmd", {1}}, {"deploy.AptRepo", {1}},
  };
  for (const auto& r : messages) {
    // Checked before use, because MessageIndexPath is given the pointer itself; a misspelt row
    // stops the test with its name in the output.
    const auto* d = pool->FindMessageTypeByName(r.type);
    ASSERT_NE(d, nullptr) << r.type;
    EXPECT_EQ(MessageIndexPath(d), r.path) << r.type;
  }
  for (const auto& r : enums) {
    const auto* e = pool->FindEnumTypeByName(r.type);
    ASSERT_NE(e, nullptr) << r.type;
    EXPECT_EQ(EnumIndexPath(e), r.path) << r.type;
  }
  // The flat list does not put a nested message straight after its parent. SessionStateInfo
  // belongs to the message at index 4 but stands at 9, the last of the file's ten places. Code
  // that turns a flat index into a path must not assume that the two run in step.
  EXPECT_EQ(FlattenedMessages(pool->FindFileByName("cloud/session_manage.proto"))[9]->full_name(),
            "session_manage.ListSessionResp.SessionStateInfo");
  // The one oneof of these files, its members in declaration order.
  const auto* config = pool->FindMessageTypeByName("lift_system_cloud.LiftConfig");
  // This count also includes the oneof that protoc makes up for a proto3 optional field, so 1
  // means that the message has no such field either.
  ASSERT_EQ(config->oneof_decl_count(), 1);
  const auto* oneof = config->oneof_decl(0);
  EXPECT_EQ(oneof->name(), "liftConfig");
  ASSERT_EQ(oneof->field_count(), 2);
  // The members are checked by position, since the wrapper lists of the frame follow this order.
  EXPECT_EQ(oneof->field(0)->name(), "wl_config");
  EXPECT_EQ(oneof->field(1)->name(), "bjx_config");
}

// The robot group: all 24 files under "robot/", in the order of their names,
// with their packages, type counts, enums in declaration order and the files
// of the group they import.
TEST(FurtherSchemaCensus, RobotGroupOfTwentyFourFiles) {
  // Describes one file by what the pool must say about it. The enums are given by name and not
  // just counted, so two that change places are noticed too.
  struct Row {
    const char* file;  // under robot/, without .proto
    const char* package;
    int messages;
    std::vector<std::string> enums;
    std::vector<std::string> group_imports;
  };
  // Only imports from robot/ are listed, without folder and extension. The row for
  // temporary_docking_point therefore names pose alone, although the file also imports a timestamp
  // and a UUID schema. The imports stand in the order of their statements, not sorted: robot has
  // sensor_data before motor_data.
  const std::vector<Row> rows = {
      {"base_station_cloud", "lumarok_base_station_cloud", 13, {}, {"base_station_common"}},
      {"base_station_common", "lumarok_base_station_common", 5, {"EnumErrCode"}, {}},
      {"base_station_manager",
       "lumarok_base_station_manager",
       8,
       {"StationType"},
       {"base_station_common", "pose", "task_center"}},
      {"base_station_mqtt",
       "lumarok_base_station_mqtt",
       17,
       {"EnumRobotCheck", "EnumRobotCheckType", "EnumRobotState", "EnumRobotDesire", "EnumActionModel",
        "EnumSupplyType", "EnumWaterType"},
       {"base_station_common", "base_station_cloud"}},
      {"bottom_interact_center", "common_pack", 0, {"BottomCmd", "BottomCenterRetCode"}, {}},
      {"cleaning_component",
       "cleaning_component",
       20,
       {"MotorCmdEnum", "MultiplexSelectEnum", "LedMode", "SelfCleanMode", "PltCommand", "WheelCommandEnum",
        "PauseBtnStatus", "EmergencyStatus", "BumperStatus", "WheelPowerStatusEnum", "PowerButtonEnum",
        "ObstacleSensorStatusEnum", "ErrorNum", "PowerCtrlEnum", "RobotHardwareEnum"},
       {}},
      {"data_center", "data_center", 6, {}, {}},
      {"diag_srv", "diag_srv", 1, {"DiagSrvStatus", "DiagSrvCmd"}, {}},
      {"embedded_ota", "embedded_ota", 4, {"OtaStateEnum", "OtaResultEnum"}, {}},
      {"execute_engine", "execute_engine", 0, {"NavigationRunMode"}, {}},
      {"hardware_information", "hardware_information", 2, {}, {}},
      {"inner_task_center", "task_center", 3, {"EnumInnerStationType"}, {}},
      {"lift_system",
       "lift_system",
       22,
       {"StatusCode", "LiftStatus", "LiftControlCmd", "LiftSystemId", "LiftDoorStatus", "MapSwitchingMode"},
       {"inner_task_center", "pose"}},
      {"map_transmission",
       "map_transmission",
       16,
       {"TransType", "MapUploadSyncStatus", "MapDownloadSyncStatus"},
       {"pose"}},
      {"monitor", "monitor", 4, {"EnumNodeID"}, {}},
      {"motor_data", "motor_data", 3, {}, {"sensor_data"}},
      {"pose", "pose", 5, {}, {}},
      {"robot", "robot", 1, {}, {"cleaning_component", "sensor_data", "motor_data"}},
      {"robot_common",
       "robot_common",
       0,
       {"RobotModelID", "RobotCmd", "ErrCode", "RobotEventId", "RobotEventSource"},
       {}},
      {"sensor_data",
       "bottom_internal",
       7,
       {"SensorStatusEnum", "ChargeStatus", "InplaceDetectEnum", "DeviceStatusEnum", "DeviceValEnum",
        "EmbeddedBoardError"},
       {}},
      {"task_center",
       "task_center",
       22,
       {"EnumTaskStatus", "EnumFsmStatus", "EnumFsmSubStatus", "EnumWorkMode", "EnumMoveMode", "EnumTaskType",
        "EnumCleanType", "EnumCleanSpeedMode", "HAICLevelType", "SubTaskDescType", "EnumEmcAction", "EnumEmcModule",
        "SupplyTag"},
       {"pose"}},
      {"temporary_docking_point", "lumarok_temporary_docking_point", 10, {}, {"pose"}},
      {"track_teaching", "track_teaching", 4, {}, {"wc_clean_task", "pose"}},
      {"wc_clean_task",
       "wc_clean_task",
       11,
       {"CompartmentWorkType", "WcCleanTaskType", "WcCleanSubTaskType", "CompartmentNextEnum", "ArmToolType",
        "ArmToolSelfCleanTaskType"},
       {"pose"}},
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // Totals over the rows, and the services found in the pool, gathered across the whole loop and
  // checked after it.
  int messages = 0, enums = 0;
  std::vector<std::string> services;
  for (const Row& r : rows) {
    std::string path = std::string("robot/") + r.file + ".proto";
    SCOPED_TRACE(path);
    const FileDescriptor* f = pool->FindFileByName(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->package(), r.package);
    // The flat list includes nested messages, so base_station_cloud is counted with them.
    EXPECT_EQ(static_cast<int>(FlattenedMessages(f).size()), r.messages);
    std::vector<std::string> enum_names;
    for (const auto* e : FlattenedEnums(f)) enum_names.push_back(e->name());
    // Joined into one string, so that the order counts and a failure shows both lists whole.
    EXPECT_EQ(Join(enum_names), Join(r.enums));
    std::vector<std::string> group_imports;
    for (const std::string& import : Imports(f)) {
      // Drops the six characters of "robot/" and the six of ".proto". For "robot/pose.proto", 16
      // characters long, that keeps 16 - 12 = 4 characters from position 6: "pose".
      if (import.rfind("robot/", 0) == 0) group_imports.push_back(import.substr(6, import.size() - 12));
    }
    EXPECT_EQ(Join(group_imports), Join(r.group_imports));
    // No map field, no nested enum, no extension; nested messages only in the
    // base-station cloud file.
    for (const auto* m : FlattenedMessages(f)) {
      EXPECT_EQ(m->enum_type_count(), 0) << m->full_name();
      // protoc turns a map field into a nested message marked as a map entry, so looking for that
      // mark among all messages, nested ones included, is enough to rule out map fields.
      EXPECT_FALSE(m->options().map_entry()) << m->full_name();
    }
    EXPECT_EQ(f->extension_count(), 0);
    // Made into a std::string so that the text is compared and not two pointers. For the other
    // files the flat count must equal the top-level count, which leaves no room for a nested
    // message.
    if (r.file != std::string("base_station_cloud")) {
      EXPECT_EQ(static_cast<int>(FlattenedMessages(f).size()), f->message_type_count());
    }
    // Collected in the order of the rows, which the joined list below depends on:
    // BaseStationService comes first because base_station_cloud is the first row.
    for (int i = 0; i < f->service_count(); ++i) services.push_back(f->service(i)->name());
    messages += r.messages;
    enums += static_cast<int>(r.enums.size());
  }
  // These add up the rows and not the pool, but each row has been compared with the pool above.
  // They catch a row that was dropped or counted twice, which the checks inside the loop cannot
  // see.
  EXPECT_EQ(messages, 184);
  EXPECT_EQ(enums, 72);
  EXPECT_EQ(Join(services),
            "BaseStationService,BaseStationManager,EmbeddedOta,HardwareInformation,MapTransmission,TdpService");
  // Nothing else lives under robot/.
  int robot_files = 0;
  // The macro has to expand to a string literal, since it is joined to the rest of the path at
  // compile time.
  DIR* dir = opendir(TALLOWIN_SOURCE_DIR "/schemas/robot");
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // The length is tested first because readdir also yields "." and "..": for those size() - 6
    // would wrap round and compare would throw. The result of the comparison is added as 0 or 1.
    robot_files += name.size() > 6 && name.compare(name.size() - 6, 6, ".proto") == 0;
  }
  closedir(dir);
  // Equal to the number of rows above, so a schema added under robot/ fails here until it gets a
  // row and the totals are raised.
  EXPECT_EQ(robot_files, 24);
}

// Services that nothing in the system calls or serves are descriptors only:
// the build writes no stub code for them.
TEST(FurtherSchemaCensus, DescriptorOnlyServicesHaveNoStubs) {
  // Each entry is a schema path without its extension. A service that gets stub code later has to
  // leave this list.
  for (const char* stem : {"robot/embedded_ota",
                           "robot/hardware_information",
                           "robot/temporary_docking_point",
                           "cloud/lift_system_cloud",
                           "cloud/action_backend",
                           "cloud/task_manage",
                           "cloud/coverageplanninng",
                           "cloud/cron_service",
                           "cloud/permission",
                           "cloud/deploy",
                           "cloud/pgm_process",
                           "cloud/s3_server",
                           "cloud/live_control",
                           "cloud/live_manage",
                           "cloud/robot_stream_video",
                           "cloud/session_manage",
                           "robot/base_station_cloud",
                           "robot/base_station_manager",
                           "robot/map_transmission",
                           "cloud/arm_control",
                           "cloud/lumarok-canal",
                           "cloud/robot_calibration_manage",
                           "cloud/robot_data_sync",
                           "cloud/robot_ota",
                           "cloud/robot_record",
                           "cloud/robot_trigger"}) {
    std::string gen = std::string(TALLOWIN_BINARY_DIR) + "/gen/" + stem;
    // Only the return value of stat is used: 0 means that the file exists. The struct is there
    // because the call needs somewhere to write.
    struct stat st;
    // The message header must exist, which also guards the two checks below: with a misspelt stem
    // or a wrong output folder they would pass simply because nothing is found.
    EXPECT_EQ(stat((gen + ".pb.h").c_str(), &st), 0) << stem;
    // Neither the gRPC header nor the client header may have been written. An old file left in the
    // build folder fails this too, as only existence is looked at.
    EXPECT_NE(stat((gen + ".grpc.pb.h").c_str(), &st), 0) << stem;
    EXPECT_NE(stat((gen + ".client.h").c_str(), &st), 0) << stem;
  }
  // The services the tool calls keep theirs.
  struct stat st;
  // The counterpart to the loop: it shows that stub headers do land under these names, so their
  // absence above means something.
  EXPECT_EQ(stat(TALLOWIN_BINARY_DIR "/gen/cloud/robot_pty.grpc.pb.h", &st), 0);
  EXPECT_EQ(stat(TALLOWIN_BINARY_DIR "/gen/cloud/robot_pty.client.h", &st), 0);
}

}  // namespace
}  // namespace tallowin
