// The fourteen operations-record schema files as registered: imports,
// messages and their fields, record options and column tags, enums, the
// record services with their HTTP bindings, and the totals of the family.
// The standard request and reply messages and the five record methods are
// checked against the record-service rule, so each record is described once.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cloud/operate_config_file.pb.h"
#include "google/api/annotations.pb.h"
#include "options/gorm.pb.h"
#include "robot-libs/protobuf/descriptors.h"
#include "utils/service_version.pb.h"

namespace tallowin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;

// Column type of most primary keys in the table. BoardInfo and SessionInfo use a bare binary(16)
// instead and spell their tag out, so changing this constant does not reach them.
constexpr const char kKey[] = "binary(16);default:(UUID_TO_BIN(UUID()))";

// The column option expected on one field. The type string is compared literally, so a change of
// spacing or of the order of its parts counts as a difference.
struct Tag {
  std::string field;
  std::string type;
  bool primary_key;
};

// One record and what the record-service rule needs to derive its ten messages and five methods.
// The name and the noun can differ: OperateConfigFile has the noun Config, so CreateConfigReq
// carries a payload of type manage_task_map.OperateConfigFile.
struct Record {
  std::string name;
  std::string noun;      // of the operations and their messages
  std::string resource;  // of the HTTP paths
  bool by_id;            // Read<N>ById rather than Read<N>
  // "number name type"; types in short form (see FullType).
  std::vector<std::string> fields;
  std::vector<Tag> tags;  // the only fields with a column tag
  // Fields of the List<N>ReqFilter message, written like the record fields. Numbers need not be
  // contiguous: the filter of IotVendor has 1 and 3 but no 2.
  std::vector<std::string> filter;
};

// Everything expected of one schema file. The table fills these members by position, so a member
// added or moved here must be added or moved in each entry as well.
struct File {
  std::string path;
  // Compared in declaration order, so the same imports in another order fail.
  std::vector<std::string> imports;
  // Top-level messages in order; "*R" stands for the ten request, reply and
  // filter messages of record R.
  std::vector<std::string> order;
  std::vector<Record> records;
  // Fields of the messages that are neither records nor their ten messages.
  std::map<std::string, std::vector<std::string>> other_fields;
  std::vector<std::string> enums;  // "Name value=number ..."
  std::string service;
  // Methods after the record methods, as DescribeMethod writes them.
  std::vector<std::string> extra_methods;
  // A record accounts for 11 slots, itself and its ten messages. The config file has 4 * 11 = 44,
  // plus 6 further top-level messages and 2 nested ones, which makes 52.
  int message_slots;  // nested messages and map entries included
  // One for the read method of each record, plus the further GET methods whose request has fields:
  // the config file has 4 + 2 = 6.
  int query_filters;  // bindings whose request comes from query parameters
};

// Short type names of the tables: well-known and shared messages by a
// nickname, scalars as they are, anything else in package manage_task_map
// unless it names its package.
std::string FullType(const std::string& t) {
  // The lookup order matters: a nickname is replaced first, then scalars and dotted names are
  // kept, and only what remains gets the package prefix.
  static const std::map<std::string, std::string> kNick = {
      {"UUID", "utils.UUID"},
      {"UUIDs", "utils.UUIDs"},
      {"Timestamp", "google.protobuf.Timestamp"},
      {"Duration", "google.protobuf.Duration"},
      {"FieldMask", "google.protobuf.FieldMask"},
      {"Empty", "google.protobuf.Empty"},
  };
  static const std::set<std::string> kScalars = {"int32", "int64", "float", "double", "bool", "string", "bytes"};
  // The label is 9 characters long with its space. It is cut off, the bare type is resolved and
  // the label put back, so "repeated DataType" becomes "repeated manage_task_map.DataType".
  if (t.rfind("repeated ", 0) == 0) return "repeated " + FullType(t.substr(9));
  if (auto it = kNick.find(t); it != kNick.end()) return it->second;
  // A dot means the name is already complete. A nested type in a field list must therefore be
  // written with its package, as in manage_task_map.GetConfigsByRobotIdResp.BindGroup, or it would
  // be compared without one.
  if (kScalars.count(t) || t.find('.') != std::string::npos) return t;
  return "manage_task_map." + t;
}

// Writes a registered field in the same form that Expand gives to a table entry, so that both
// sides compare as plain strings and a failure prints readable text. A map field counts as
// repeated, which is why configMap is listed as a repeated ConfigMapEntry.
std::string Describe(const FieldDescriptor* f) {
  std::string type;
  // message_type() and enum_type() are null for fields of another kind, so the two tests pick the
  // full name of the type and leave the scalar keyword for the rest.
  if (f->message_type() != nullptr) {
    type = f->message_type()->full_name();
  } else if (f->enum_type() != nullptr) {
    type = f->enum_type()->full_name();
  } else {
    type = f->type_name();
  }
  return std::to_string(f->number()) + " " + f->name() + " " + (f->is_repeated() ? "repeated " : "") + type;
}

// Follows the declaration order, not the field numbers, so moving a field in the schema is noticed
// even when its number stays.
std::vector<std::string> Fields(const Descriptor* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->field_count(); ++i) out.push_back(Describe(d->field(i)));
  return out;
}

// Turns table entries into the form of Describe by resolving the type and leaving number and name
// alone. Each entry must hold at least two spaces, since the type is whatever follows the second
// one.
std::vector<std::string> Expand(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const std::string& f : fields) {
    // Only the first two spaces split the entry, so a label stays with its type: for "3 Type
    // repeated DataType" a is 1 and b is 6, and "repeated DataType" goes to FullType in one piece.
    size_t a = f.find(' '), b = f.find(' ', a + 1);
    out.push_back(f.substr(0, b + 1) + FullType(f.substr(b + 1)));
  }
  return out;
}

// Shared by the message names and the method name, so both follow by_id together: Alert gives
// ReadAlert, BoardInfo gives ReadBoardInfoById.
std::string ReadName(const Record& r) { return "Read" + r.noun + (r.by_id ? "ById" : ""); }

// The ten messages of a record and their fields, by the record-service rule.
std::vector<std::pair<std::string, std::vector<std::string>>> StandardMessages(const Record& r) {
  // The noun builds the message names while the record name builds the payload and result types;
  // mixing them up would show only for records where the two differ, such as
  // OperateCalibrationFile with the noun CalibrationFile. The types returned are already full
  // names, so callers use them without Expand.
  const std::string& n = r.noun;
  const std::string rec = "manage_task_map." + r.name;
  return {
      {"Create" + n + "Req", {"1 payload " + rec}},
      {"Create" + n + "Resp", {"1 result " + rec}},
      {ReadName(r) + "Req", {"1 id utils.UUID", "2 fields infoblox.api.FieldSelection"}},
      {ReadName(r) + "Resp", {"1 result " + rec}},
      {"Update" + n + "Req", {"1 payload " + rec, "2 gerogeri_gegege google.protobuf.FieldMask"}},
      {"Update" + n + "Resp", {"1 result " + rec}},
      {"Delete" + n + "Req", {"1 id utils.UUID"}},
      {"List" + n + "ReqFilter", Expand(r.filter)},
      {"List" + n + "Req",
       {"1 filter manage_task_map.List" + n + "ReqFilter", "2 order_by infoblox.api.Sorting",
        "3 fields infoblox.api.FieldSelection", "4 paging infoblox.api.Pagination"}},
      {"List" + n + "Resp", {"1 results repeated " + rec, "2 page_info infoblox.api.PageInfo"}},
  };
}

// "name VERB path body request response object_type" for the five methods.
std::vector<std::string> StandardMethods(const Record& r) {
  // Must produce exactly the text of DescribeMethod, with "-" for an absent body or object_type.
  // For Alert the second entry is "ReadAlert GET /api/v1/gorm/alert/read -
  // manage_task_map.ReadAlertReq manage_task_map.ReadAlertResp -". The delete entry ends in the
  // record name, not the noun, so DeleteConfig ends in OperateConfigFile.
  const std::string& n = r.noun;
  const std::string base = "/api/v1/gorm/" + r.resource;
  const std::string p = "manage_task_map.";
  return {
      "Create" + n + " POST " + base + "/create * " + p + "Create" + n + "Req " + p + "Create" + n + "Resp -",
      ReadName(r) + " GET " + base + "/read - " + p + ReadName(r) + "Req " + p + ReadName(r) + "Resp -",
      "Update" + n + " POST " + base + "/update * " + p + "Update" + n + "Req " + p + "Update" + n + "Resp -",
      "Delete" + n + " POST " + base + "/delete * " + p + "Delete" + n + "Req google.protobuf.Empty " + r.name,
      "List" + n + " POST " + base + "/list * " + p + "List" + n + "Req " + p + "List" + n + "Resp -",
  };
}

// Flattens a method with its HTTP and object_type options into one line, to be compared with
// StandardMethods and extra_methods. What the line has no room for, additional bindings and
// streaming, is checked here on the way with EXPECT, because ASSERT cannot be used in a function
// that returns a value.
std::string DescribeMethod(const MethodDescriptor* m) {
  const auto& opts = m->options();
  // These defaults remain when the method has no HTTP option, or one with a verb other than GET
  // and POST. The line then reads NONE with an empty path and matches no table entry.
  std::string verb = "NONE", path, body = "-";
  if (opts.HasExtension(google::api::http)) {
    const google::api::HttpRule& rule = opts.GetExtension(google::api::http);
    // The verbs of an HttpRule are alternatives of a oneof, so at most one of these two lines
    // takes effect.
    if (rule.has_get()) verb = "GET", path = rule.get();
    if (rule.has_post()) verb = "POST", path = rule.post();
    if (!rule.body().empty()) body = rule.body();
    // A second binding would not appear in the returned text, so without this check it would go
    // unnoticed.
    EXPECT_EQ(rule.additional_bindings_size(), 0) << m->full_name();
  }
  std::string object_type = "-";
  // An absent option keeps the "-", which lets the comparison also catch an object_type on a
  // method that should have none.
  if (opts.HasExtension(gorm::method)) object_type = opts.GetExtension(gorm::method).object_type();
  EXPECT_FALSE(m->client_streaming() || m->server_streaming()) << m->full_name();
  return m->name() + " " + verb + " " + path + " " + body + " " + m->input_type()->full_name() + " " +
         m->output_type()->full_name() + " " + object_type;
}

// The protocol-buffers JSON name: underscores dropped, the letter after one
// upper-cased, nothing else changed (a leading capital stays).
std::string JsonName(const std::string& name) {
  // Worked through: last_diag_event_time becomes lastDiagEventTime, while S3Key and AlertTime come
  // out unchanged.
  std::string out;
  // Set by an underscore and used up by the next other character. Several underscores in a row act
  // as one, and a digit after an underscore clears the flag without being changed.
  bool up = false;
  for (char c : name) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

// The expected content of the whole family, in one table that both tests walk. It is built on the
// first call and lives until the program ends, so pointers into it stay valid.
const std::vector<File>& Files() {
  // The import list shared by most files, in the order in which they declare it.
  const std::vector<std::string> std_imports = {
      "utils/uuid.proto",
      "google/protobuf/empty.proto",
      "options/gorm.proto",
      "atlas/query/v1/collection_operators.proto",
      "google/api/annotations.proto",
      "google/protobuf/timestamp.proto",
      "google/protobuf/field_mask.proto",
  };
  // Appends to a copy and so fits only files whose extra imports come last. The diagnostic and
  // robot location files declare theirs in another order and list them in full.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> v = std_imports;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // The two key tags differ only in the case of the field name. Tags are matched by exact name, so
  // a record with a field "id" needs lower_key; with key its column tag would be reported as
  // unexpected.
  const Tag key{"Id", kKey, true};
  const Tag lower_key{"id", kKey, true};
  // Each entry lists, in this order: path, imports, message order, records, other fields, enums,
  // service, further methods, message slots and query filters. An entry that gains a record needs
  // both counts at its end raised, by 11 and by 1.
  static const std::vector<File> kFiles = {
      {"cloud/operate_alert.proto",
       std_imports,
       {"Alert", "*Alert", "DeviceAlertTime", "*DeviceAlertTime"},
       {{"Alert",
         "Alert",
         "alert",
         false,
         {"1 Id UUID", "2 AlertTime Timestamp", "3 ErrCode string", "4 OriginalMessage string", "5 AlertMessage string",
          "6 AlertLevel AlertLevel", "7 DeviceName string", "8 DeviceId UUID", "9 ServiceName string",
          "10 LogId string", "11 ExceptionLevel ExceptionLevel"},
         {key},
         {"1 ids UUIDs"}},
        {"DeviceAlertTime",
         "DeviceAlertTime",
         "device_alert_time",
         false,
         {"1 Id UUID", "2 LastAlertTime Timestamp", "3 DeviceName string"},
         {key},
         {"1 ids UUIDs"}}},
       {},
       {"AlertLevel UNSPECIFIED=0 DEVELOPMENT=1 OPERATIONS=2 CUSTOMER=3", "ExceptionLevel P0=0 P1=1 P2=2 P3=3"},
       "OperateAlertServer",
       {},
       22,
       2},
      {"cloud/operate_arm_control.proto",
       std_imports,
       {"ControlToken", "*ControlToken"},
       {{"ControlToken",
         "ControlToken",
         "control_token",
         false,
         {"1 id UUID", "2 device_id UUID", "3 token string", "4 expired_at Timestamp"},
         {lower_key},
         {"1 device_id UUID", "2 expired_at Timestamp", "3 token string"}}},
       {},
       {},
       "OperateControlTokenServer",
       {},
       11,
       1},
      {"cloud/operate_board_info.proto",
       with({"cloud/device_info.proto"}),
       {"BoardInfo", "DeviceBoardAssociation", "*BoardInfo", "*DeviceBoardAssociation"},
       {{"BoardInfo",
         "BoardInfo",
         "board_info",
         true,
         {"1 Id UUID", "2 CreatedAt Timestamp", "3 ModifyTime Timestamp", "4 DeletedAt Timestamp",
          "5 BoardType device_info.HardwareBoardType"},
         {{"Id", "binary(16)", true}},
         {"1 ids UUIDs"}},
        {"DeviceBoardAssociation",
         "DeviceBoardAssociation",
         "device_board_association",
         true,
         {"1 Id UUID", "2 CreatedAt Timestamp", "3 DeletedAt Timestamp", "4 DeviceId UUID", "5 BoardId UUID"},
         {key},
         {"1 ids UUIDs", "2 deviceId UUID", "3 boardId UUID"}}},
       {},
       {},
       "OperateBoardInfoServer",
       {},
       22,
       2},
      {"cloud/operate_calibration_data.proto",
       std_imports,
       {"RobotCalibrationInfo", "*RobotCalibrationInfo", "OperateCalibrationFile", "*OperateCalibrationFile"},
       {{"RobotCalibrationInfo",
         "RobotCalibrationInfo",
         "robot_calibration_info",
         true,
         {"1 Id UUID", "2 RobotId UUID", "3 CreatedAt Timestamp", "4 ModifyTime Timestamp", "5 Board BoardType",
          "6 NextVersion UUID", "7 Files UUIDs"},
         {key, {"Files", "blob", false}},
         {"1 ids UUIDs", "2 RobotId UUID", "3 NextVersion UUID", "4 Board BoardType"}},
        {"OperateCalibrationFile",
         "CalibrationFile",
         "calibration_file",
         true,
         {"1 Id UUID", "2 FileContent string", "3 Path string"},
         {key},
         {"1 ids UUIDs"}}},
       {},
       {"BoardType vantoq=0 orin=1"},
       "OperateCalibrationServer",
       {},
       22,
       2},
      {"cloud/operate_config_file.proto",
       std_imports,
       {"OperateConfigFile", "ConfigGroup", "GroupConfigRelation", "RobotGroupRelation", "*OperateConfigFile",
        "*ConfigGroup", "*GroupConfigRelation", "*RobotGroupRelation", "GroupInfo", "Conflict",
        "GetConfigsByRobotIdReq", "GetConfigsByRobotIdResp", "CheckGroupsConflictReq", "CheckGroupsConflictResp"},
       {{"OperateConfigFile",
         "Config",
         "operate_config",
         true,
         {"1 Id UUID", "2 FileName string", "3 CreatedAt Timestamp", "4 ModifyTime Timestamp", "5 Description string",
          "6 FileContent string", "7 Version string", "8 ServiceName string", "9 RealConfigName string",
          "10 NextVersion UUID", "11 CustomerId UUID"},
         {key},
         {"1 ids UUIDs", "2 NextVersion UUID", "3 CustomerId UUID", "4 ServiceName string", "5 RealConfigName string",
          "6 FuzzySearch string"}},
        {"ConfigGroup",
         "ConfigGroup",
         "config_group",
         true,
         {"1 Id UUID", "2 GroupName string", "3 CreatedAt Timestamp", "4 ModifyTime Timestamp", "5 CustomerId UUID"},
         {key},
         {"1 ids UUIDs", "2 CustomerId UUID", "3 FuzzySearch string"}},
        {"GroupConfigRelation",
         "GroupConfigRelation",
         "group_config_relation",
         true,
         {"1 config_id UUID", "2 group_id UUID", "3 DeletedAt Timestamp", "4 Id UUID"},
         {{"config_id", "binary(16);index:idx_config_id", false},
          {"group_id", "binary(16);index:idx_group_id", false},
          key},
         {"1 ids UUIDs", "2 ConfigId UUID", "3 GroupId UUID"}},
        {"RobotGroupRelation",
         "RobotGroupRelation",
         "robot_group_relation",
         true,
         {"1 robot_id UUID", "2 group_id UUID", "3 DeletedAt Timestamp", "4 Id UUID"},
         {{"robot_id", "binary(16);index:idx_robot_id", false},
          {"group_id", "binary(16);index:idx_group_id", false},
          key},
         {"1 ids UUIDs", "2 RobotId UUID", "3 GroupId UUID"}}},
       {{"GroupInfo", {"1 GroupName string", "2 RecordName string", "3 GroupId string"}},
        {"Conflict", {"1 Group repeated GroupInfo", "2 RealConfigName string"}},
        {"GetConfigsByRobotIdReq", {"1 RobotId UUID"}},
        {"GetConfigsByRobotIdResp",
         {"1 conflicts repeated Conflict", "2 configs repeated OperateConfigFile",
          "3 groups repeated manage_task_map.GetConfigsByRobotIdResp.BindGroup",
          "4 configMap repeated manage_task_map.GetConfigsByRobotIdResp.ConfigMapEntry"}},
        {"GetConfigsByRobotIdResp.BindGroup", {"1 GroupName string", "2 GroupId string"}},
        {"GetConfigsByRobotIdResp.ConfigMapEntry", {"1 key string", "2 value GroupInfo"}},
        {"CheckGroupsConflictReq", {"1 Groups UUIDs"}},
        {"CheckGroupsConflictResp", {"1 conflicts repeated Conflict"}}},
       {},
       "OperateConfigServer",
       {"GetConfigsByRobotId GET /api/v1/gorm/config/get_configs_by_robot_id - "
        "manage_task_map.GetConfigsByRobotIdReq manage_task_map.GetConfigsByRobotIdResp -",
        "CheckGroupsConflict GET /api/v1/gorm/config/check_groups_conflict - "
        "manage_task_map.CheckGroupsConflictReq manage_task_map.CheckGroupsConflictResp -"},
       52,
       6},
      {"cloud/operate_consumable.proto",
       with({"google/protobuf/duration.proto"}),
       {"ConsumableType", "DeviceConsumable", "*ConsumableType", "*DeviceConsumable"},
       {{"ConsumableType",
         "ConsumableType",
         "consumable_type",
         true,
         {"1 id UUID", "2 device_type DeviceType", "3 consumable_type ConsumType", "4 life Duration",
          "5 use_count int32"},
         {lower_key},
         {"1 device_type DeviceType", "2 consumable_type ConsumType"}},
        {"DeviceConsumable",
         "DeviceConsumable",
         "device_consumable",
         true,
         {"1 id UUID", "2 device_id UUID", "3 consumable_type_id UUID", "4 state ConsumableState",
          "5 last_replace_time Timestamp", "6 last_update_time Timestamp", "7 elapsed_time Duration",
          "8 elapsed_count int32"},
         {lower_key},
         {"1 device_id UUID", "2 consumable_type_id UUID", "3 state ConsumableState"}}},
       {},
       {"ConsumType right_side_swp=0 left_side_swp=1 main_swp=2 roll_mop=3 dust_bag=4 squeegee=5",
        "DeviceType unknown=0 evt1=1 evt2=2 evt3=3 dvt1=4 dvt2=5 dvt3=6",
        "ConsumableState not_installed=0 in_use=1 depleted=2 replaced=3"},
       "OperateConsumableServer",
       {},
       22,
       2},
      {"cloud/operate_diagnostic.proto",
       {"google/protobuf/timestamp.proto", "utils/uuid.proto", "options/gorm.proto",
        "atlas/query/v1/collection_operators.proto", "google/api/annotations.proto", "google/protobuf/field_mask.proto",
        "google/protobuf/empty.proto"},
       {"DiagEventInfo", "DiagEventInfoList", "*DiagEventInfo", "LastDiagEventTime", "*LastDiagEventTime"},
       {{"DiagEventInfo",
         "DiagEventInfo",
         "diag_event_info",
         false,
         {"1 id UUID", "2 event_id int32", "3 level FailureLevel", "4 model FailureModel", "5 occur_time Timestamp",
          "6 event_desc string", "7 status FailureStatus", "8 failure_type FailureType", "9 device_id UUID",
          "10 device_name string", "11 recover_time Timestamp", "12 create_time Timestamp", "13 event_influence string",
          "14 CustomerId UUID"},
         {lower_key},
         {"1 last_diag_event_time Timestamp", "2 failure_type FailureType", "3 device_id UUID",
          "4 query_start_time Timestamp", "5 query_end_time Timestamp", "6 event_id int32", "7 failure_level int32",
          "8 failure_model int32", "9 device_ids UUIDs", "10 search string", "11 CustomerId UUID"}},
        {"LastDiagEventTime",
         "LastDiagEventTime",
         "last_diag_event_time",
         false,
         {"1 id UUID", "2 last_diag_event_time Timestamp", "3 device_id UUID", "4 type FailureType"},
         {lower_key},
         {"1 device_id UUID", "2 failure_type FailureType", "3 limit int32"}}},
       {{"DiagEventInfoList", {"1 diag_event_infos repeated DiagEventInfo"}}},
       {"FailureLevel NONE_LEVEL=0 LEVEL_EMERGENCY=1 LEVEL_IMPORTANT=2 LEVEL_SLIGHT=3",
        "FailureModel NONE_MODEL=0 MODEL_CHASSIS=1 MODEL_SENSOR=2 MODEL_ROBOT=3 MODEL_ARM_TASK_MANAGER=4 "
        "MODEL_ARM_AND_END_TOOL=5 MODEL_SYSTEMD_MONITOR=6",
        "FailureStatus NONE_STATUS=0 EXIST_STATUS=1 RECOVER_STATUS=2", "FailureType HISTORY=0 CURRENT=1"},
       "OperateDiagEventInfoServer",
       {},
       23,
       2},
      {"cloud/operate_iot_device.proto",
       std_imports,
       {"IotDevice", "*IotDevice"},
       {{"IotDevice",
         "IotDevice",
         "iot_device",
         false,
         {"1 id UUID", "2 vendor_conf bytes", "3 type IotDeviceType", "4 NextVersion UUID", "5 CustomerId UUID",
          "6 CreatedAt Timestamp", "7 iot_vendor_id UUID", "8 device_conf bytes", "9 name string"},
         {lower_key},
         {"1 NextVersion UUID", "2 CustomerId UUID", "3 ids UUIDs", "4 type IotDeviceType"}}},
       {},
       {"IotDeviceType IotDeviceType_UNKNOWN=0 IotDeviceTypeLift=1 IotDeviceTypeBs=2 IotDeviceTypeAccess=3"},
       "OperateIotDeviceServer",
       {},
       11,
       1},
      {"cloud/operate_iot_vendor.proto",
       with({"cloud/operate_iot_device.proto"}),
       {"IotVendor", "*IotVendor"},
       {{"IotVendor",
         "IotVendor",
         "iot_vendor",
         false,
         {"1 id UUID", "2 name string", "3 vendor_conf string", "4 created_at Timestamp", "5 type IotDeviceType"},
         {lower_key, {"vendor_conf", "text", false}},
         {"1 ids UUIDs", "3 type IotDeviceType"}}},
       {},
       {},
       "OperateIotVendorServer",
       {},
       11,
       1},
      {"cloud/operate_live_token.proto",
       std_imports,
       {"LiveToken", "*LiveToken"},
       {{"LiveToken",
         "LiveToken",
         "live_token",
         false,
         {"1 id UUID", "2 device_id UUID", "3 rtmp_key string", "4 web_key string", "5 expired_at Timestamp",
          "6 status LiveTokenStatus", "7 fail_reason string", "8 last_check Timestamp"},
         {lower_key},
         {"1 ids UUIDs", "2 available bool", "3 device_id UUID"}}},
       {},
       {"LiveTokenStatus LiveTokenStatusCanUse=0 LiveTokenStatusPlaying=1 LiveTokenStatusFail=2"},
       "OperateLiveTokenServer",
       {},
       11,
       1},
      {"cloud/operate_robot_location.proto",
       {"utils/uuid.proto", "robot/pose.proto", "cloud/map_types.proto", "google/protobuf/empty.proto",
        "options/gorm.proto", "atlas/query/v1/collection_operators.proto", "google/api/annotations.proto",
        "google/protobuf/timestamp.proto", "google/protobuf/field_mask.proto"},
       {"RobotLocation", "*RobotLocation"},
       {{"RobotLocation",
         "RobotLocation",
         "robot_location",
         true,
         {"1 id UUID", "2 Position pose.Pose", "3 Dir robot_api_server.PoseVector", "4 CurZone UUID",
          "5 CreatedAt Timestamp", "6 UpdatedAt Timestamp", "7 CurTask UUID", "8 CurSubTask UUID",
          "9 TaskProgress float", "10 LocationScore float"},
         {lower_key, {"Position", "tinyblob", false}, {"Dir", "tinyblob", false}},
         {"1 robot_ids UUIDs"}}},
       {},
       {},
       "OperateRobotLocationServer",
       {},
       11,
       1},
      {"cloud/operate_session.proto",
       with({"cloud/session_types.proto"}),
       {"SessionInfo", "*SessionInfo"},
       {{"SessionInfo",
         "SessionInfo",
         "session_info",
         true,
         {"1 Id UUID", "2 CreatedAt Timestamp", "3 CloseAt Timestamp", "4 ClientId string", "5 serverId UUID",
          "6 SessionType session_manage.SessionType", "7 Token UUID", "8 ActiveUserId string", "9 CloseUserId string",
          "10 SessionState session_manage.SessionState"},
         {{"Id", "binary(16)", true}},
         {"1 ids UUIDs"}}},
       {},
       {},
       "OperateSessionInfoServer",
       {},
       11,
       1},
      {"cloud/operate_water_data.proto",
       std_imports,
       {"DirtyDetectData", "*DirtyDetectData"},
       {{"DirtyDetectData",
         "DirtyDetectData",
         "dirty_detect_data",
         true,
         {"1 Id UUID", "2 CreatedAt Timestamp", "3 Type DataType", "4 S3Key string", "5 S3Bucket string",
          "6 TaskId UUID", "7 RobotId UUID", "8 RobotName string", "9 ContentLength int64"},
         {key},
         {"1 ids UUIDs", "2 TaskId UUIDs", "3 Type repeated DataType", "4 RobotId UUID", "5 start_time Timestamp",
          "6 finish_time Timestamp"}}},
       {},
       {"DataType clean=0 dirty=1 internvl=2 stubborn=3 clean_clean=4 clean_dirty=5 clean_stubborn=6 "
        "dirty_dirty=7 dirty_clean=8 dirty_stubborn=9 stubborn_stubborn=10 stubborn_clean=11 stubborn_dirty=12"},
       "DirtyDetectDataServer",
       {},
       11,
       1},
      {"cloud/operate_work_order.proto",
       std_imports,
       {"WorkOrder", "*WorkOrder"},
       {{"WorkOrder",
         "WorkOrder",
         "work_order",
         true,
         {"1 Id UUID", "2 Type WorkOrderType", "3 Desc string", "4 Creater UUID", "5 CreatedAt Timestamp",
          "6 DeviceId UUID", "7 CustomerId UUID", "8 Status WorkOrderStatus", "9 UpdatedAt Timestamp",
          "10 Phone string", "11 Materials UUIDs", "12 name string", "13 Principal string"},
         {key, {"Materials", "blob", false}},
         {"1 ids UUIDs", "2 DeviceId UUID", "3 CustomerId UUID"}}},
       {},
       {"WorkOrderType WorkOrderTypeUnknown=0 WorkOrderTypeRepair=1 WorkOrderTypeTechService=2 "
        "WorkOrderTypeSuggestion=3",
        "WorkOrderStatus WorkOrderStatusWait=0 WorkOrderStatusProcessing=1 WorkOrderStatusDone=2"},
       "OperateWorkOrderServer",
       {},
       11,
       1},
  };
  return kFiles;
}

// Writes an enum in the form of the table, for example "BoardType vantoq=0 orin=1". Values keep
// their declaration order, so a reordering fails even if the numbers are unchanged.
std::string DescribeEnum(const google::protobuf::EnumDescriptor* e) {
  std::string out = e->name();
  for (int i = 0; i < e->value_count(); ++i) {
    out += " " + e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
  }
  return out;
}

// A message counts as a record only if the option is present and its flag is true; an option with
// the flag off is treated like none.
bool Ormable(const Descriptor* d) {
  return d->options().HasExtension(gorm::opts) && d->options().GetExtension(gorm::opts).ormable();
}

// Builds the expected lists from the table and compares them with the registered descriptors, file
// by file. EXPECT is used where the test can go on and report more; ASSERT guards values that are
// used right after, and a failing one ends the test for the remaining files too.
TEST(OperationsCensus, EachFileAsSpecified) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const File& want : Files()) {
    SCOPED_TRACE(want.path);
    const FileDescriptor* f = pool->FindFileByName(want.path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->package(), "manage_task_map");
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
    // options() on a descriptor returns a default object when none were declared, so presence can
    // be seen only in the proto form.
    google::protobuf::FileDescriptorProto proto;
    f->CopyTo(&proto);
    EXPECT_FALSE(proto.has_options()) << proto.options().ShortDebugString();

    std::vector<std::string> imports;
    for (int i = 0; i < f->dependency_count(); ++i) imports.push_back(f->dependency(i)->name());
    EXPECT_EQ(imports, want.imports);

    // Messages in declaration order, and the fields of each.
    std::map<std::string, const Record*> records;
    // The pointers refer to elements of the static table and stay valid throughout. The key is the
    // short record name, as used after "*" in the order list and by the option checks further
    // down.
    for (const Record& r : want.records) records[r.name] = &r;
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> fields;
    // Expands the order list into plain names. "*Alert" becomes ten names from CreateAlertReq to
    // ListAlertResp, and their fields are noted in the same pass, so a record without a "*" entry
    // would leave its messages out of both lists.
    for (const std::string& entry : want.order) {
      if (entry[0] != '*') {
        order.push_back(entry);
        continue;
      }
      // Indexing the map with an unknown name would insert a null pointer, which the next line
      // would dereference; a mistyped table entry ends here with its name instead.
      ASSERT_TRUE(records.count(entry.substr(1))) << entry;
      for (auto& [name, msg_fields] : StandardMessages(*records[entry.substr(1)])) {
        order.push_back(name);
        fields[name] = msg_fields;
      }
    }
    // Record fields are still in short form here, unlike those of the standard messages, so they
    // need Expand.
    for (const Record& r : want.records) fields[r.name] = Expand(r.fields);
    // A nested message has its outer message in the key, as in GetConfigsByRobotIdResp.BindGroup,
    // which completes to a valid full name in the lookup below.
    for (const auto& [name, msg_fields] : want.other_fields) fields[name] = Expand(msg_fields);
    std::vector<std::string> got_order;
    // Only top-level messages are listed here. Nested ones are covered by the field comparison and
    // by the slot count.
    for (int i = 0; i < f->message_type_count(); ++i) got_order.push_back(f->message_type(i)->name());
    EXPECT_EQ(got_order, order);
    for (const auto& [name, msg_fields] : fields) {
      const Descriptor* d = pool->FindMessageTypeByName("manage_task_map." + name);
      ASSERT_NE(d, nullptr) << name;
      // All these files share one package and the lookup searches the whole pool, so a message
      // declared in a different file of the family would be found as well; this check ties it to
      // the file under test.
      EXPECT_EQ(d->file(), f) << name;
      EXPECT_EQ(Fields(d), msg_fields) << name;
    }
    // Closes a gap: a nested message that the table does not mention would pass the comparisons
    // above, but it raises this count.
    EXPECT_EQ(static_cast<int>(FlattenedMessages(f).size()), want.message_slots);

    // The record option on exactly the records; column tags on exactly the
    // listed fields; JSON names by the protocol-buffers rule everywhere, so
    // a leading capital stays.
    for (const Descriptor* d : FlattenedMessages(f)) {
      SCOPED_TRACE(d->full_name());
      // Works in both directions: a record without the option fails, and so does a request or
      // reply message that has it.
      EXPECT_EQ(Ormable(d), records.count(d->name()) == 1);
      // Built afresh for each message and left empty for those that are not records, so any column
      // tag on a request, reply or filter field is reported as unexpected.
      std::map<std::string, Tag> tags;
      if (records.count(d->name())) {
        for (const Tag& t : records[d->name()]->tags) tags[t.field] = t;
      }
      for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* field = d->field(i);
        EXPECT_EQ(field->json_name(), JsonName(field->name())) << field->name();
        // json_name() also returns a name when the schema declares none, so this separate check
        // makes sure that the name above was derived and not written out.
        EXPECT_FALSE(field->has_json_name()) << field->name();
        const auto& opts = field->options();
        auto it = tags.find(field->name());
        // Presence must agree both ways, so a missing tag and an extra one both fail. It has to be
        // an ASSERT: past the next line the code relies on the option and the table entry both
        // being there.
        ASSERT_EQ(opts.HasExtension(gorm::field), it != tags.end()) << field->name();
        if (it == tags.end()) continue;
        const gorm::GormTag& tag = opts.GetExtension(gorm::field).tag();
        EXPECT_EQ(tag.type(), it->second.type) << field->name();
        EXPECT_EQ(tag.primary_key(), it->second.primary_key) << field->name();
        // The table has no column for this flag because no field of the family may set it.
        EXPECT_FALSE(tag.auto_increment()) << field->name();
      }
    }
    std::vector<std::string> enums;
    for (int i = 0; i < f->enum_type_count(); ++i) enums.push_back(DescribeEnum(f->enum_type(i)));
    EXPECT_EQ(enums, want.enums);
    // The list above holds top-level enums only. If the flattened count is the same, no enum is
    // hidden inside a message.
    EXPECT_EQ(FlattenedEnums(f).size(), want.enums.size());

    // The record service: five methods per record in record order, then the
    // further ones; object_type on exactly the deletes.
    ASSERT_EQ(f->service_count(), 1);
    // Exactly one service is assured by the check above, so index 0 is valid.
    const auto* service = f->service(0);
    EXPECT_EQ(service->name(), want.service);
    EXPECT_TRUE(service->options().HasExtension(gorm::server));
    EXPECT_TRUE(service->options().GetExtension(gorm::server).autogen());
    EXPECT_FALSE(service->options().HasExtension(utils::service_version));
    // The expected list is put together in declaration order. For the config file that is 4
    // records * 5 methods + 2 further ones = 22 lines.
    std::vector<std::string> methods, got_methods;
    for (const Record& r : want.records) {
      for (const std::string& m : StandardMethods(r)) methods.push_back(m);
    }
    methods.insert(methods.end(), want.extra_methods.begin(), want.extra_methods.end());
    int query_filters = 0;
    for (int i = 0; i < service->method_count(); ++i) {
      const MethodDescriptor* m = service->method(i);
      got_methods.push_back(DescribeMethod(m));
      // For a method without the option this yields an empty default rule, so the line below still
      // works; the missing binding itself shows up in the text from DescribeMethod.
      const auto& rule = m->options().GetExtension(google::api::http);
      // Adds 1 when the request has fields that are not all taken from the body. In the alert file
      // the two read methods count, while create, update, delete and list send "*" and do not. A
      // request without fields adds nothing.
      query_filters += rule.body() != "*" && m->input_type()->field_count() > 0;
    }
    // Comparing whole lists catches a missing, extra, renamed or reordered method at once.
    EXPECT_EQ(got_methods, methods);
    EXPECT_EQ(query_filters, want.query_filters);
  }
}

// The test above accepts whatever the table holds, so an entry dropped from it would go unnoticed.
// The fixed totals here prevent that. Except for the number of files and the resources, they are
// counted from the descriptors and not from the table.
TEST(OperationsCensus, FamilyTotals) {
  int records = 0, enums = 0, enum_values = 0, services = 0, methods = 0, bindings = 0, deletes = 0;
  std::set<std::string> resources;
  for (const File& want : Files()) {
    const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName(want.path);
    ASSERT_NE(f, nullptr) << want.path;
    // The bool converts to 0 or 1, as it does for the bindings and deletes below.
    for (const Descriptor* d : FlattenedMessages(f)) records += Ormable(d);
    for (const auto* e : FlattenedEnums(f)) {
      ++enums;
      enum_values += e->value_count();
    }
    services += f->service_count();
    for (int s = 0; s < f->service_count(); ++s) {
      for (int i = 0; i < f->service(s)->method_count(); ++i) {
        const auto& opts = f->service(s)->method(i)->options();
        ++methods;
        bindings += opts.HasExtension(google::api::http);
        deletes += opts.HasExtension(gorm::method);
      }
    }
    // Collected as a set so that a repeated resource shrinks it.
    for (const Record& r : want.records) resources.insert(r.resource);
  }
  EXPECT_EQ(Files().size(), 14u);
  EXPECT_EQ(records, 22);
  EXPECT_EQ(enums, 15);
  // By file: alert 8, calibration 2, consumable 17, diagnostic 16, IoT device 4, live token 3,
  // water data 13 and work order 7.
  EXPECT_EQ(enum_values, 70);
  EXPECT_EQ(services, 14);
  // 22 records * 5 methods = 110, plus the two further methods of the config service.
  EXPECT_EQ(methods, 112);
  // Equal to the number of methods, so each of them has an HTTP binding.
  EXPECT_EQ(bindings, 112);
  EXPECT_EQ(deletes, 22);
  // As many resources as records means that no two records share an HTTP path prefix.
  EXPECT_EQ(resources.size(), 22u);

  // configMap is a map field: its entry message is marked as one.
  const FieldDescriptor* map = manage_task_map::GetConfigsByRobotIdResp::descriptor()->FindFieldByName("configMap");
  ASSERT_NE(map, nullptr);
  // Describe shows a map as a repeated message like any other, so the field comparison alone could
  // not tell the two apart.
  EXPECT_TRUE(map->is_map());
}

}  // namespace
}  // namespace tallowin
