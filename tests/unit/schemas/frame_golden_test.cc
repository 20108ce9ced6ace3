// The frame's and the route table's figures for the complete set of schema
// files: 3 utils, 24 robot and 63 cloud files (the robot group's own table is
// checked against the pool by FurtherSchemaCensus, and the frame says what the
// pool says, frame_test.cc). Rows whose file is not in the
// checkout are left out of each comparison, and the test names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "schemas/frame.h"
#include "schemas/routes.h"
#include "tests/support/run_command.h"

namespace tallowin::schemas {
namespace {

// Holds the schema frame and the cloud route table against figures, names and orders written out
// by hand. One table of cloud files drives the tests on counts, nested types and registration
// order, while the route test expands compact resource rows into full routes. Expected and actual
// lists are mostly joined into one string each, so a mismatch shows up as a readable text
// difference. Each test asks for files through a collector that skips absent ones and fails the
// test at scope end, and whole-set totals are checked only when nothing was absent.
std::string Join(const std::vector<std::string>& v, const char* sep = ", ") {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

// Collects the files a test needs and the checkout lacks.
class Needs {
 public:
  // Returns nothing for an absent file, which tells the caller to skip the row. Several rows may
  // ask for the same path, so the set keeps it from being listed twice while the vector keeps the
  // order of first request.
  std::optional<SchemaFile> File(const std::string& path) {
    auto f = FindFile(path);
    if (!f && seen_.insert(path).second) missing_.push_back(path);
    return f;
  }
  // Also true before anything has been asked for, so it means something only after File has been
  // called for each path the test depends on.
  bool complete() const { return missing_.empty(); }
  // Reporting from the destructor means that an early return still names the absent files. The
  // failure is non-fatal, as the fatal macros cannot be used in a destructor, and it makes the
  // test fail even if each remaining comparison passed.
  ~Needs() {
    if (!missing_.empty()) ADD_FAILURE() << missing_.size() << " schema files missing: " << Join(missing_);
  }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> missing_;
};

// Cuts the package and the dot after it. With package "robot_pty", nine characters,
// "robot_pty.PtyMsg.MsgType" is cut at ten and gives "PtyMsg.MsgType". The package must be a
// non-empty prefix of the name.
std::string ShortName(std::string_view full_name, std::string_view package) {
  return std::string(full_name.substr(package.size() + 1));
}

struct CloudRow {
  const char* stem;
  // Counts nested messages and the entry types of map fields as well as top-level messages.
  size_t message_slots;
  // Names are given without the package, and a nested enum carries its outer message, as in
  // "Metadata.ObjType".
  std::vector<std::pair<const char*, int>> enums;  // in flattened order, with their number of values
  // The number of routes in the file that have a filter. A file with two ordinary resources has 2
  // filters, one per read, and 10 routes.
  size_t filters;
  size_t routes;
};

// Rows in registration-table order.
const std::vector<CloudRow>& CloudRows() {
  // The order of the rows is itself under test: it is compared with the order of Files(), and the
  // expected registration order is derived from it. A new row has to go in its table position and
  // not at the end.
  static const std::vector<CloudRow> kRows = {
      {"action_backend", 8, {}, 0, 0},
      {"arm_control",
       22,
       {{"ControlType", 20},
        {"ControlState", 8},
        {"AbnormalState", 5},
        {"TaskState", 6},
        {"AutomaticDressChange", 6},
        {"StateDataType", 7},
        {"ArmControlErrType", 9}},
       0,
       0},
      {"config_manage", 44, {}, 0, 0},
      {"coverageplanninng", 9, {}, 0, 0},
      {"cron_service", 15, {}, 0, 0},
      {"deploy", 4, {{"Env", 3}, {"AptRepo", 6}}, 0, 0},
      {"device_info", 0, {{"RobotStatusEnum", 9}, {"RobotVersionEnum", 5}, {"HardwareBoardType", 4}}, 0, 0},
      {"lift_system_cloud",
       27,
       {{"StatusCode", 12},
        {"AbandonWaitPointReason", 2},
        {"LiftSystemId", 3},
        {"LiftStatus", 4},
        {"LiftDoorStatus", 6}},
       0,
       0},
      {"live_control", 6, {}, 0, 0},
      {"live_manage", 4, {}, 0, 0},
      {"map_types", 7, {}, 0, 0},
      {"meta_backend", 19, {{"ObjState", 4}, {"Metadata.ObjType", 4}}, 0, 0},
      {"operate_alert", 22, {{"AlertLevel", 4}, {"ExceptionLevel", 4}}, 2, 10},
      {"operate_arm_control", 11, {}, 1, 5},
      {"operate_board_info", 22, {}, 2, 10},
      {"operate_calibration_data", 22, {{"BoardType", 2}}, 2, 10},
      {"operate_compartment", 22, {{"MapPipelineStatus", 10}, {"ToiletStatus", 3}}, 2, 10},
      {"operate_config_file", 52, {}, 6, 22},
      {"operate_consumable", 22, {{"ConsumType", 6}, {"DeviceType", 7}, {"ConsumableState", 4}}, 2, 10},
      {"operate_daily_report", 24, {}, 2, 10},
      {"operate_diagnostic",
       23,
       {{"FailureLevel", 4}, {"FailureModel", 7}, {"FailureStatus", 3}, {"FailureType", 2}},
       2,
       10},
      {"operate_edit_layout",
       11,
       {{"EditLayoutType", 7}, {"EditLayoutDescType", 3}, {"EditLayoutRelationType", 2}},
       1,
       5},
      {"operate_iot_device", 11, {{"IotDeviceType", 4}}, 1, 5},
      {"operate_iot_vendor", 11, {}, 1, 5},
      {"operate_live_token", 11, {{"LiveTokenStatus", 3}}, 1, 5},
      {"operate_map", 22, {}, 2, 10},
      {"operate_poi", 11, {{"PoiType", 12}, {"PoiDescType", 2}}, 1, 5},
      {"operate_robot_location", 11, {}, 1, 5},
      {"operate_seg", 22, {{"SegType", 4}}, 2, 10},
      {"operate_session", 11, {}, 1, 5},
      {"operate_sub_task", 12, {}, 1, 5},
      {"operate_task", 22, {{"TaskType", 7}}, 2, 10},
      {"operate_task_report", 31, {{"TaskReportStatus", 7}, {"SubTaskReportStatus", 7}}, 3, 14},
      {"operate_task_schedule", 11, {{"ScheduleType", 2}, {"ScheduleRunType", 3}}, 1, 5},
      {"operate_updown_sync_task", 11, {{"SyncType", 2}, {"SyncStatus", 4}, {"ListUpDownSyncTaskCondition", 4}}, 1, 5},
      {"operate_water_data", 11, {{"DataType", 13}}, 1, 5},
      {"operate_work_order", 11, {{"WorkOrderType", 4}, {"WorkOrderStatus", 3}}, 1, 5},
      {"operate_zone", 43, {}, 4, 19},
      {"ota_server", 35, {{"RobotUpgradeReqType", 2}, {"ModuleType", 5}}, 0, 0},
      {"permission", 16, {}, 0, 0},
      {"pgm_process", 4, {}, 0, 0},
      {"robot_api_server", 83, {{"ResourceType", 3}, {"DeviceStatusType", 7}, {"MsgRemindLevel", 4}}, 12, 15},
      {"robot_calibration_manage", 0, {}, 0, 0},
      {"robot_config_manage", 0, {}, 0, 0},
      {"robot_data_sync", 2, {}, 0, 0},
      {"robot_ota", 2, {}, 0, 0},
      {"robot_ota_server", 6, {{"InstallRetCode", 2}, {"WhetherOTACode", 2}, {"OTAStatus", 2}}, 0, 0},
      {"robot_ping", 6, {{"MainArmClientRequestType", 9}, {"MainArmState", 4}}, 0, 0},
      {"robot_pty", 9, {{"Code", 2}, {"PtyMsg.MsgType", 7}}, 0, 0},
      {"robot_record", 2, {}, 0, 0},
      {"robot_stream_video", 4, {{"Resolution", 3}}, 0, 0},
      {"robot_trigger", 0, {}, 0, 0},
      {"robot_tunnel", 10, {}, 0, 0},
      {"robot_upload_data", 2, {}, 0, 0},
      {"rosproxy", 93, {{"TopicName", 20}, {"StreamCMD", 4}, {"StreamStatus", 5}}, 0, 0},
      {"s3_server", 4, {{"S3Type", 4}}, 0, 0},
      {"session_manage", 10, {}, 0, 0},
      {"session_types", 0, {{"SessionType", 2}, {"SessionState", 6}}, 0, 0},
      {"lumarok-canal", 2, {{"EventType", 4}, {"ActionType", 4}, {"AckStatus", 2}}, 0, 0},
      {"task_manage", 7, {{"TaskRecordStatus", 6}, {"TaskDataManageCmd", 4}}, 0, 0},
      {"task_types", 2, {}, 0, 0},
      {"trash_types", 3, {}, 0, 0},
      {"version_types", 3, {{"ArchType", 3}, {"VersionType", 2}, {"UpdateStatus", 3}}, 0, 0},
  };
  return kRows;
}

TEST(FrameGolden, CloudFiles) {
  Needs needs;
  std::vector<std::string> order;
  for (const CloudRow& row : CloudRows()) {
    const std::string path = std::string("cloud/") + row.stem + ".proto";
    auto f = needs.File(path);
    // The path is not added to the order list either, so both sides of the later order comparison
    // leave out the same file.
    if (!f) continue;
    SCOPED_TRACE(path);
    order.push_back(path);
    EXPECT_EQ(f->message_count(), row.message_slots);
    std::vector<std::string> want, got;
    // Each enum becomes text such as "Env 3", so a single comparison covers the names, their order
    // and the value counts.
    for (const auto& [name, values] : row.enums) want.push_back(std::string(name) + " " + std::to_string(values));
    for (size_t i = 0; i < f->enum_count(); ++i) {
      EnumTable e = f->enum_table(i);
      got.push_back(ShortName(e.full_name(), f->package()) + " " + std::to_string(e.value_count()));
    }
    EXPECT_EQ(Join(got), Join(want));
    EXPECT_EQ(f->filter_count(), row.filters);
    EXPECT_EQ(f->route_count(), row.routes);
    // The accessor is expected as soon as a file declares a message or an enum. device_info has no
    // messages but three enums, so it has one, while robot_trigger has neither and has none.
    EXPECT_EQ(f->has_gzip_accessor(), row.message_slots > 0 || !row.enums.empty());
    EXPECT_TRUE(f->registered());
  }
  std::vector<std::string> frame_order;
  for (const SchemaFile& f : Files()) {
    if (f.group() == Group::kCloud) frame_order.emplace_back(f.path());
  }
  // Catches a cloud file that the frame has and the rows lack, which the loop above cannot notice
  // because it only visits the rows.
  EXPECT_EQ(Join(frame_order, "\n"), Join(order, "\n"));
  // The totals below hold for the full set only. The collector reports what was absent when it
  // goes out of scope.
  if (!needs.complete()) return;

  size_t files = 0, message_tables = 0, slots = 0, enum_tables = 0, enums = 0, values = 0, accessors = 0;
  size_t filters = 0, routes = 0, route_files = 0;
  for (const SchemaFile& f : Files()) {
    if (f.group() != Group::kCloud) continue;
    ++files;
    // Adds a bool, so this counts files with at least one message, while the next line counts the
    // messages. The enum and route figures are paired in the same way.
    message_tables += f.message_count() > 0;
    slots += f.message_count();
    enum_tables += f.enum_count() > 0;
    enums += f.enum_count();
    for (size_t i = 0; i < f.enum_count(); ++i) values += f.enum_table(i).value_count();
    accessors += f.has_gzip_accessor();
    filters += f.filter_count();
    routes += f.route_count();
    route_files += f.route_count() > 0;
  }
  EXPECT_EQ(files, 63u);
  // Five of the 63 files have no messages: device_info, session_types, robot_calibration_manage,
  // robot_config_manage and robot_trigger.
  EXPECT_EQ(message_tables, 58u);
  EXPECT_EQ(slots, 963u);
  EXPECT_EQ(enum_tables, 33u);
  EXPECT_EQ(enums, 77u);
  EXPECT_EQ(values, 393u);
  // The last three of those have no enums either, which leaves 60 files with an accessor.
  EXPECT_EQ(accessors, 60u);
  EXPECT_EQ(filters, 58u);
  EXPECT_EQ(routes, 235u);
  // The 26 files whose names start with "operate_", and robot_api_server.
  EXPECT_EQ(route_files, 27u);
}

// Oneofs, nested messages, map entries and nested enums of the cloud files.
TEST(FrameGolden, CloudNestedTypesAndOneofs) {
  Needs needs;
  // The results are dropped, as this loop only records which files are absent. The lists below
  // span all cloud files, so they are compared in full or not at all.
  for (const CloudRow& row : CloudRows()) needs.File(std::string("cloud/") + row.stem + ".proto");
  if (!needs.complete()) return;
  std::map<std::string, std::string> oneofs;
  std::vector<std::string> nested, map_entries, nested_enums;
  for (const SchemaFile& f : Files()) {
    if (f.group() != Group::kCloud) continue;
    for (size_t i = 0; i < f.message_count(); ++i) {
      MessageSlot m = f.message(i);
      const std::vector<std::string_view> names = m.oneof_wrappers();
      // Join takes a vector of strings, so the views are copied first.
      const std::vector<std::string> wrappers(names.begin(), names.end());
      if (!wrappers.empty()) oneofs[std::string(m.code_name())] = Join(wrappers, " ");
      // The path has one index for a top-level message and one more for each level of nesting, so
      // a size above one means the type sits inside another message. Map entries are split off
      // because they come from map fields and not from written declarations.
      if (m.index_path().size() > 1) {
        (m.map_entry() ? map_entries : nested).push_back(std::string(f.path()) + " " + std::string(m.code_name()));
      }
    }
    for (size_t i = 0; i < f.enum_count(); ++i) {
      if (f.enum_table(i).index_path().size() > 1) nested_enums.emplace_back(f.enum_table(i).code_name());
    }
  }
  EXPECT_EQ(oneofs, (std::map<std::string, std::string>{
                        {"PtyMsg", "PtyMsg_Error PtyMsg_Sessionid PtyMsg_Data PtyMsg_Win"},
                        {"CreateDeviceReq", "CreateDeviceReq_RobotVersion CreateDeviceReq_StationVersion"},
                        {"MainArmRequestMsg",
                         "MainArmRequestMsg_EnablePower MainArmRequestMsg_Angle MainArmRequestMsg_ForceFeedback "
                         "MainArmRequestMsg_OpenForceFeedback"},
                        {"MainArmRespMsg", "MainArmRespMsg_Id MainArmRespMsg_Success"},
                        {"ReqMassage",
                         "ReqMassage_SwitchState ReqMassage_Lock ReqMassage_MovjCanfd ReqMassage_StateData "
                         "ReqMassage_AutomaticDressChange ReqMassage_JogMove ReqMassage_OpenForceFeedback"},
                        {"LiftConfig", "LiftConfig_WlConfig LiftConfig_BjxConfig"},
                    }));
  // The order is that of the files in the table, then of the slots within a file.
  EXPECT_EQ(Join(nested),
            "cloud/operate_config_file.proto GetConfigsByRobotIdResp_BindGroup, "
            "cloud/session_manage.proto ListSessionResp_SessionStateInfo");
  std::vector<std::string> entry_files;
  // Keeps the path before the space and drops the entry's name. A file appears once per map field,
  // which is why config_manage is listed twice.
  for (const std::string& e : map_entries) entry_files.push_back(e.substr(0, e.find(' ')));
  EXPECT_EQ(Join(entry_files),
            "cloud/config_manage.proto, cloud/config_manage.proto, "
            "cloud/meta_backend.proto, cloud/operate_config_file.proto, cloud/robot_pty.proto");
  // Sorting makes the comparison independent of where the two files stand in the table.
  std::sort(nested_enums.begin(), nested_enums.end());
  EXPECT_EQ(Join(nested_enums), "Metadata_ObjType, PtyMsg_MsgType");

  // Can be dereferenced without a check, since the test has already returned if any cloud file was
  // absent.
  auto session = FindFile("cloud/session_manage.proto");
  EXPECT_EQ(session->message(9).code_name(), "ListSessionResp_SessionStateInfo");
  // The path {4, 0} means the first type nested in the fifth top-level message. It sits in slot 9,
  // the last of this file's ten, so the slot number does not follow from the place of the outer
  // message.
  EXPECT_EQ(session->message(9).index_path(), (std::vector<int>{4, 0}));
  // The lookup goes by the proto package, manage_task_map, which differs from the file's name,
  // operate_edit_layout.
  auto layout = FindEnum("manage_task_map.EditLayoutType");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->value_count(), 7u);
  // Checks both ends of the range: seven values, with the first name at 0 and the last at 6.
  EXPECT_EQ(layout->Number("erase"), 0);
  EXPECT_EQ(layout->Number("liftArea"), 6);
}

TEST(FrameGolden, RegistrationOrder) {
  // Already written in its final order, unlike the cloud list, which is derived from the table by
  // the moves below.
  const std::vector<std::string> robot = {"base_station_common",
                                          "base_station_cloud",
                                          "pose",
                                          "task_center",
                                          "base_station_manager",
                                          "base_station_mqtt",
                                          "bottom_interact_center",
                                          "cleaning_component",
                                          "data_center",
                                          "diag_srv",
                                          "embedded_ota",
                                          "execute_engine",
                                          "hardware_information",
                                          "inner_task_center",
                                          "lift_system",
                                          "map_transmission",
                                          "monitor",
                                          "sensor_data",
                                          "motor_data",
                                          "robot",
                                          "robot_common",
                                          "temporary_docking_point",
                                          "wc_clean_task",
                                          "track_teaching"};
  // The table's order, imported files moved before their first importer.
  std::vector<std::string> cloud;
  for (const CloudRow& row : CloudRows()) cloud.push_back(row.stem);
  // The importer is looked up only after the erase, because erasing from a vector invalidates
  // iterators at and behind that point. Both stems must be in the list, as a failed search is not
  // handled.
  auto move_before = [&cloud](const std::string& stem, const std::string& importer) {
    cloud.erase(std::find(cloud.begin(), cloud.end(), stem));
    cloud.insert(std::find(cloud.begin(), cloud.end(), importer), stem);
  };
  move_before("session_types", "operate_session");
  // Each stem lands directly in front of robot_api_server and so behind the one moved before it,
  // giving version_types, task_types, trash_types, robot_api_server.
  for (const char* stem : {"version_types", "task_types", "trash_types"}) move_before(stem, "robot_api_server");
  // The table has robot_ota first and robot_ota_server right after it, so this move swaps the two.
  move_before("robot_ota_server", "robot_ota");

  Needs needs;
  std::map<Group, std::vector<std::string>> want;
  for (const char* stem : {"address", "service_version", "uuid"})
    want[Group::kUtils].push_back("utils/" + std::string(stem) + ".proto");
  for (const std::string& stem : robot) want[Group::kRobot].push_back("robot/" + stem + ".proto");
  for (const std::string& stem : cloud) want[Group::kCloud].push_back("cloud/" + stem + ".proto");
  std::map<Group, std::vector<std::string>> got;
  for (const SchemaFile& f : RegistrationOrder()) got[f.group()].emplace_back(f.path());
  for (auto& [group, paths] : want) {
    bool complete = true;
    // The compound assignment does not short-circuit, so each path is looked up and each absent
    // file gets reported, not just the first one.
    for (const std::string& p : paths) complete &= needs.File(p).has_value();
    // A group is compared only when it is whole, but one incomplete group does not stop the others
    // from being checked.
    if (complete) EXPECT_EQ(Join(got[group], "\n"), Join(paths, "\n")) << GroupName(group);
  }
  if (!needs.File("cloud/operate_session.proto")) return;
  int status = 0;
  // The probe runs as a separate process, so registrations already made in this test process
  // cannot affect what it prints.
  std::string out = testing::RunCommand(
      std::string(TALLOWIN_FRAME_PROBE) + " cloud/operate_session.proto cloud/session_types.proto", &status);
  EXPECT_EQ(status, 0);
  // The first line shows the import being registered ahead of the file that was asked for. By the
  // second request session_types is already registered, so nothing follows the arrow.
  EXPECT_EQ(out,
            "cloud/operate_session.proto -> cloud/session_types.proto cloud/operate_session.proto\n"
            "cloud/session_types.proto (registered) ->\n");
}

// Says which of create, read, update, delete and list a resource has. One resource lacks update
// and one lacks list.
enum Routes { kAllFive, kNoUpdate, kNoList };

struct ResourceRow {
  const char* stem_of_file;
  const char* service;
  // The path segment, which can differ from the method names: operate_config goes with
  // CreateConfig.
  const char* resource;
  // Appended to Create, Update, Delete and List to form the method names.
  const char* stem;
  // Spelled out in full because the reads follow no single pattern: ReadAlert has no suffix, while
  // ReadBoardInfoById does.
  const char* read_method;
  Routes routes;
};

struct RobotApiRow {
  const char* http_method;
  const char* segment;
  const char* method;
  // Whether the route is expected to have a filter. Three of the fifteen do not: list, default and
  // robot_topic.
  bool filter;
};

// One route in full, as both kinds of compact row expand to it. An empty body means that the route
// maps no request body.
struct Expected {
  std::string file, service, method, http_method, path, body;
  bool filter;
};

// Expected and actual routes both pass through here, so a difference in any part shows in the
// text. An example is "manage_task_map.OperateAlertServer/CreateAlert POST
// /api/v1/gorm/alert/create body=*".
std::string Describe(const std::string& service, const std::string& method, const std::string& http_method,
                     const std::string& path, const std::string& body, bool filter) {
  return service + "/" + method + " " + http_method + " " + path + " body=" + body + (filter ? " filter" : "");
}

TEST(FrameGolden, CloudRouteTable) {
  // Rows stand in route table order, because the expanded list is compared in sequence and the
  // numbered anchors at the end depend on it.
  static const std::vector<ResourceRow> kResources = {
      {"operate_alert", "OperateAlertServer", "alert", "Alert", "ReadAlert", kAllFive},
      {"operate_alert", "OperateAlertServer", "device_alert_time", "DeviceAlertTime", "ReadDeviceAlertTime", kAllFive},
      {"operate_arm_control", "OperateControlTokenServer", "control_token", "ControlToken", "ReadControlToken",
       kAllFive},
      {"operate_board_info", "OperateBoardInfoServer", "board_info", "BoardInfo", "ReadBoardInfoById", kAllFive},
      {"operate_board_info", "OperateBoardInfoServer", "device_board_association", "DeviceBoardAssociation",
       "ReadDeviceBoardAssociationById", kAllFive},
      {"operate_calibration_data", "OperateCalibrationServer", "robot_calibration_info", "RobotCalibrationInfo",
       "ReadRobotCalibrationInfoById", kAllFive},
      {"operate_calibration_data", "OperateCalibrationServer", "calibration_file", "CalibrationFile",
       "ReadCalibrationFileById", kAllFive},
      {"operate_compartment", "OperateCompartmentServer", "compartment_data", "CompartmentData",
       "ReadCompartmentDataById", kAllFive},
      {"operate_compartment", "OperateCompartmentServer", "track_data", "TrackData", "ReadTrackDataById", kAllFive},
      {"operate_config_file", "OperateConfigServer", "operate_config", "Config", "ReadConfigById", kAllFive},
      {"operate_config_file", "OperateConfigServer", "config_group", "ConfigGroup", "ReadConfigGroupById", kAllFive},
      {"operate_config_file", "OperateConfigServer", "group_config_relation", "GroupConfigRelation",
       "ReadGroupConfigRelationById", kAllFive},
      {"operate_config_file", "OperateConfigServer", "robot_group_relation", "RobotGroupRelation",
       "ReadRobotGroupRelationById", kAllFive},
      {"operate_consumable", "OperateConsumableServer", "consumable_type", "ConsumableType", "ReadConsumableTypeById",
       kAllFive},
      {"operate_consumable", "OperateConsumableServer", "device_consumable", "DeviceConsumable",
       "ReadDeviceConsumableById", kAllFive},
      {"operate_daily_report", "OperateDailyReportServer", "daily_report", "DailyReport", "ReadDailyReportById",
       kAllFive},
      {"operate_daily_report", "OperateDailyReportServer", "robot_daily_report", "RobotDailyReport",
       "ReadRobotDailyReportById", kAllFive},
      {"operate_diagnostic", "OperateDiagEventInfoServer", "diag_event_info", "DiagEventInfo", "ReadDiagEventInfo",
       kAllFive},
      {"operate_diagnostic", "OperateDiagEventInfoServer", "last_diag_event_time", "LastDiagEventTime",
       "ReadLastDiagEventTime", kAllFive},
      {"operate_edit_layout", "OperateEditLayoutServer", "edit_layout", "EditLayout", "ReadEditLayout", kAllFive},
      {"operate_iot_device", "OperateIotDeviceServer", "iot_device", "IotDevice", "ReadIotDevice", kAllFive},
      {"operate_iot_vendor", "OperateIotVendorServer", "iot_vendor", "IotVendor", "ReadIotVendor", kAllFive},
      {"operate_live_token", "OperateLiveTokenServer", "live_token", "LiveToken", "ReadLiveToken", kAllFive},
      {"operate_map", "OperateMapServer", "map", "Map", "ReadMapById", kAllFive},
      {"operate_map", "OperateMapServer", "map_zone_relation", "MapZoneRelation", "ReadMapZoneRelationById", kAllFive},
      {"operate_poi", "OperatePoiServer", "poi", "Poi", "ReadPoi", kAllFive},
      {"operate_robot_location", "OperateRobotLocationServer", "robot_location", "RobotLocation",
       "ReadRobotLocationById", kAllFive},
      {"operate_seg", "OperateSegServer", "seg", "Seg", "ReadSeg", kAllFive},
      {"operate_seg", "OperateSegServer", "seg_poi", "SegPoiRelation", "ReadSegPoiRelation", kAllFive},
      {"operate_session", "OperateSessionInfoServer", "session_info", "SessionInfo", "ReadSessionInfoById", kAllFive},
      {"operate_sub_task", "OperateSubTaskServer", "sub_task", "SubTask", "ReadSubTaskById", kAllFive},
      {"operate_task", "OperateTaskServer", "task", "Task", "ReadTaskById", kAllFive},
      {"operate_task", "OperateTaskServer", "sub_task_relation", "SubTaskRelation", "ReadSubTaskRelationById",
       kAllFive},
      {"operate_task_report", "OperateTaskReportServer", "task_report", "TaskReport", "ReadTaskReportById", kAllFive},
      {"operate_task_report", "OperateTaskReportServer", "sub_task_report", "SubTaskReport", "ReadSubTaskReportById",
       kAllFive},
      {"operate_task_report", "OperateTaskReportServer", "sub_task_trace", "SubTaskTrace", "ReadSubTaskTraceById",
       kNoUpdate},
      {"operate_task_schedule", "OperateTaskScheduleServer", "task_schedule", "TaskSchedule", "ReadTaskScheduleById",
       kAllFive},
      {"operate_updown_sync_task", "UpDownSyncTaskServer", "updown_sync_task", "UpDownSyncTask",
       "ReadUpDownSyncTaskById", kAllFive},
      {"operate_water_data", "DirtyDetectDataServer", "dirty_detect_data", "DirtyDetectData", "ReadDirtyDetectDataById",
       kAllFive},
      {"operate_work_order", "OperateWorkOrderServer", "work_order", "WorkOrder", "ReadWorkOrderById", kAllFive},
      {"operate_zone", "OperateZoneServer", "zone_info", "ZoneInfo", "ReadZoneInfoById", kAllFive},
      {"operate_zone", "OperateZoneServer", "zone_data", "ZoneData", "ReadZoneDataById", kAllFive},
      {"operate_zone", "OperateZoneServer", "zone_verification", "ZoneVerification", "ReadZoneVerificationById",
       kAllFive},
      {"operate_zone", "OperateZoneServer", "compartment_data_controller", "CompartmentDataController",
       "ReadCompartmentDataControllerById", kNoList},
  };
  static const std::vector<RobotApiRow> kRobotApi = {
      {"GET", "list", "GetRobotList", false},
      {"GET", "default", "GetDefaultRobot", false},
      {"GET", "info", "GetRobotInfo", true},
      {"GET", "status", "GetRobotStatus", true},
      {"GET", "get_cur_map", "GetCurMapPGM", true},
      {"GET", "get_map", "GetMapPGM", true},
      {"GET", "get_cur_task_paths", "GetCurTaskPaths", true},
      {"GET", "login", "LoginRobot", true},
      {"GET", "clean_sum", "GetCleanSum", true},
      {"GET", "clean_info", "GetCleanInfo", true},
      {"GET", "task_info", "GetTaskRecordInfo", true},
      {"POST", "do", "DoAction", true},
      {"GET", "clean_list", "GetCleanList", true},
      {"GET", "robot_topic", "RobotStatusTopic", false},
      {"GET", "waste_list", "GetTrashList", true},
  };
  std::vector<Expected> want;
  for (const ResourceRow& r : kResources) {
    const std::string file = std::string("cloud/") + r.stem_of_file + ".proto";
    // One service lives in a package of its own and the others share manage_task_map. Wrapping the
    // literal in std::string makes this compare the text and not two pointers.
    const std::string package =
        r.service == std::string("UpDownSyncTaskServer") ? "updown_trans_task" : "manage_task_map";
    const std::string service = package + "." + r.service;
    const std::string base = std::string("/api/v1/gorm/") + r.resource + "/";
    // The five pushes follow the order create, read, update, delete, list, which is the order
    // expected in the table. Only the read is a GET, without a body and with a filter.
    want.push_back({file, service, std::string("Create") + r.stem, "POST", base + "create", "*", false});
    want.push_back({file, service, r.read_method, "GET", base + "read", "", true});
    if (r.routes != kNoUpdate)
      want.push_back({file, service, std::string("Update") + r.stem, "POST", base + "update", "*", false});
    want.push_back({file, service, std::string("Delete") + r.stem, "POST", base + "delete", "*", false});
    if (r.routes != kNoList)
      want.push_back({file, service, std::string("List") + r.stem, "POST", base + "list", "*", false});
    // Two more lookups follow this resource's five routes. Their paths use "config" in place of
    // the resource name, and they bring operate_config_file to 4 * 5 + 2 = 22 routes.
    if (r.resource == std::string("robot_group_relation")) {
      want.push_back(
          {file, service, "GetConfigsByRobotId", "GET", "/api/v1/gorm/config/get_configs_by_robot_id", "", true});
      want.push_back(
          {file, service, "CheckGroupsConflict", "GET", "/api/v1/gorm/config/check_groups_conflict", "", true});
    }
  }
  for (const RobotApiRow& r : kRobotApi) {
    // The body is empty for each of these rows, including the single POST, "do".
    want.push_back({"cloud/robot_api_server.proto", "robot_api_server.RobotApiServer", r.method, r.http_method,
                    std::string("/api/v1/server/robot/") + r.segment, "", r.filter});
  }

  Needs needs;
  std::vector<std::string> want_rows;
  for (const Expected& e : want) {
    // Asked once per route, so one absent file drops all its routes from the expected list but is
    // still reported once.
    if (needs.File(e.file)) want_rows.push_back(Describe(e.service, e.method, e.http_method, e.path, e.body, e.filter));
  }
  Result<const RouteTable*> table = CloudRouteTable();
  // Must be fatal, because the table is dereferenced right below.
  ASSERT_TRUE(table.ok()) << table.error().message();
  std::vector<std::string> got_rows;
  for (const RouteEntry& e : **table) {
    got_rows.push_back(Describe(e.service, e.method, e.http_method, e.path, e.body, e.filter.has_value()));
  }
  EXPECT_EQ(Join(got_rows, "\n"), Join(want_rows, "\n"));
  if (!needs.complete()) return;

  const RouteTable& t = **table;
  // Fatal as well, since the anchors index up to entry 235 and a shorter table would be read past
  // its end.
  ASSERT_EQ(t.size(), 235u);
  std::map<std::string, int> by_kind;
  int filters = 0, gorm = 0, robot = 0;
  for (const RouteEntry& e : t) {
    // Groups by method and body, giving keys such as "POST *" or "GET none".
    ++by_kind[e.http_method + " " + (e.body.empty() ? "none" : e.body)];
    filters += e.filter.has_value();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    gorm += e.path.rfind("/api/v1/gorm/", 0) == 0;
    robot += e.path.rfind("/api/v1/server/robot/", 0) == 0;
  }
  // With 44 resources, 44 creates, 43 updates, 44 deletes and 43 lists make 174. The GETs are 44
  // reads, 2 config lookups and 14 robot routes, and the one POST without a body is "do".
  EXPECT_EQ(by_kind, (std::map<std::string, int>{{"POST *", 174}, {"GET none", 60}, {"POST none", 1}}));
  // The 46 GETs under gorm and 12 of the robot routes.
  EXPECT_EQ(filters, 58);
  // 44 resources times five, less the two routes left out, plus the two config lookups.
  EXPECT_EQ(gorm, 220);
  EXPECT_EQ(robot, 15);
  struct Anchor {
    size_t number;  // counted from 1
    const char* http_method;
    const char* path;
  };
  // These pin absolute positions, so a shifted block is caught. Entry 67 is the last config route:
  // 13 resources with five routes each make 65, and the two lookups follow. Entries 220 and 221
  // mark the change from resource routes to robot routes.
  for (const Anchor& a :
       {Anchor{1, "POST", "/api/v1/gorm/alert/create"}, Anchor{67, "GET", "/api/v1/gorm/config/check_groups_conflict"},
        Anchor{149, "GET", "/api/v1/gorm/session_info/read"},
        Anchor{220, "POST", "/api/v1/gorm/compartment_data_controller/delete"},
        Anchor{221, "GET", "/api/v1/server/robot/list"}, Anchor{235, "GET", "/api/v1/server/robot/waste_list"}}) {
    EXPECT_EQ(t[a.number - 1].http_method, a.http_method) << a.number;
    EXPECT_EQ(t[a.number - 1].path, a.path) << a.number;
  }
  // States directly that the two omitted routes do not exist, so adding one to both the rows and
  // the table would still fail here.
  for (const RouteEntry& e : t) {
    EXPECT_NE(e.path, "/api/v1/gorm/sub_task_trace/update");
    EXPECT_NE(e.path, "/api/v1/gorm/compartment_data_controller/list");
  }
}

}  // namespace
}  // namespace tallowin::schemas
