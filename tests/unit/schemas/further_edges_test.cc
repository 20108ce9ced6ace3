// The further robot-side and cloud schemas at their sharp edges: sparse and
// undeclared enum numbers, skipped field numbers, capitalised and lower-case
// names, present empty messages, oneofs, and secrets masked in every printed
// form. The wire bytes are checked once more against Python's protobuf,
// which shares no code with ours.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/lift_system_cloud.pb.h"
#include "cloud/task_manage.pb.h"
#include "robot-libs/protobuf/descriptors.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/secrets.h"
#include "robot-libs/protobuf/text.h"
#include "robot/cleaning_component.pb.h"
#include "robot/lift_system.pb.h"
#include "robot/sensor_data.pb.h"
#include "tests/support/hex.h"
#include "tests/support/wire_check.h"

namespace tallowin {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using testing::Hex;
using testing::MessageFromText;
using testing::Unhex;

// Makes an empty message of a type known only by its full name, for bytes that are still to be
// parsed. The name is looked up among the types compiled into this binary, and the prototype from
// the generated factory supplies a fresh instance that the caller owns.
std::unique_ptr<Message> New(const std::string& type) {
  const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  // A type whose generated code is not linked in, or whose name is misspelt, gives null, which
  // Decoding reports under the case's trace.
  if (d == nullptr) return nullptr;
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// One message in four notations that must agree. The text is parsed to make the message, and the
// other three are what that message must come out as. A new row is picked up by both the table
// test and the Python comparison.
struct Edge {
  const char* type;
  const char* text;     // the message, in the text format
  // Lower case without spaces, because it is compared as a string with what Hex returns. Unhex
  // also turns it back into the bytes to parse.
  const char* wire;     // hex
  const char* json;     // protocol-buffers JSON as printed, compact
  // Differs from the input text where printing normalises it: a bracketed list becomes repeated
  // entries, the number of a declared enum value becomes its name, and a secret becomes asterisks.
  const char* printed;  // one-line text form as printed
};

// To read the hex: each field starts with a key, its number times eight plus the wire type. In
// 10ff01 the key 0x10 is field 2 as a varint, and ff 01 is 127 plus 1 times 128, or 255. In
// 1a024a00 the key 0x1a is field 3 with a length, and the 2 bytes that follow are field 9 with
// length 0.
const Edge kEdges[] = {
    // Sparse enums: the bits of a selection, the last kind of stored file.
    {"cleaning_component.MultiplexMotor", "select: MultiplexSelect_4", "1008", R"({"select":"MultiplexSelect_4"})",
     "select: MultiplexSelect_4"},
    {"s3_server.S3UploadFileRequest", "type: S3typeTemp", "10ff01", R"({"type":"S3typeTemp"})", "type: S3typeTemp"},
    {"s3_server.S3UploadFileRequest", R"(file: "" type: S3TypeNone)", "", "{}", ""},
    // Undeclared numbers travel and print as their digits.
    {"cleaning_component.MultiplexMotor", "select: 3", "1003", R"({"select":3})", "select: 3"},
    {"lift_system_cloud.GetLiftArrivedInfoRsp", "status_code: 12", "080c", R"({"statusCode":12})", "status_code: 12"},
    {"embedded_ota.OtaStateReply", "state: 7", "0807", R"({"state":7})", "state: 7"},
    {"deploy.RunnerToJump", "Env: 3", "0803", R"({"Env":3})", "Env: 3"},
    {"s3_server.S3DownloadFileRequest", "type: 3", "1003", R"({"type":3})", "type: 3"},
    // Zero values are not written; an empty reply reads as success.
    {"lift_system_cloud.OrderLiftRsp", "status_code: SUCCESS", "", "{}", ""},
    {"lumarok_base_station_mqtt.StationCheckReq", "check_type: ENUM_IN_POSE", "", "{}", ""},
    {"monitor.CheckNodeExistRsp", "is_exist: false", "", "{}", ""},
    {"crond_service.ReadCronTasksResp", "Total: 0", "", "{}", ""},
    // A present empty message is a zero-length field.
    {"lumarok_base_station_mqtt.PositionCheckReq", "req_header {}", "0a00", R"({"reqHeader":{}})", "req_header { }"},
    {"lift_system_cloud.LiftConfig", "wl_config {}", "1200", R"({"wlConfig":{}})", "wl_config { }"},
    {"permission_service.DistributorListResponse", "distributors {}", "0a00", R"({"distributors":[{}]})",
     "distributors { }"},
    {"track_teaching.GetTeachingTrackResp", "three_d_points {} three_d_points { rotation { w: 1 } }",
     "0a000a0b0a0909000000000000f03f", R"({"threeDPoints":[{},{"rotation":{"w":1}}]})",
     "three_d_points { } three_d_points { rotation { w: 1 } }"},
    {"lumarok_temporary_docking_point.AllocTdpRsp", "valid_time {}", "2a00", R"({"validTime":"1970-01-01T00:00:00Z"})",
     "valid_time { }"},
    {"live_control.KeepLiveTokenReq", "keep_time {}", "1a00", R"({"keepTime":"0s"})", "keep_time { }"},
    // Packed numbers, a negative one as ten bytes.
    {"diag_srv.DiagSrvResp", "root_cause_list: [1, 2, 3]", "0a03010203", R"({"rootCauseList":[1,2,3]})",
     "root_cause_list: 1 root_cause_list: 2 root_cause_list: 3"},
    {"diag_srv.DiagSrvResp", "root_cause_list: -1", "0a0affffffffffffffffff01", R"({"rootCauseList":[-1]})",
     "root_cause_list: -1"},
    // The one 64-bit field of the cleaning file is quoted in JSON.
    {"cleaning_component.DiagnosticEvent", "event_id: 5 event_status: 1", "08051001",
     R"({"eventId":"5","eventStatus":1})", "event_id: 5 event_status: 1"},
    {"cleaning_component.LedBaseCommand", "r_g_b_duty: 1 mode: LED_MODE_FLOW", "08011004",
     R"({"rGBDuty":1,"mode":"LED_MODE_FLOW"})", "r_g_b_duty: 1 mode: LED_MODE_FLOW"},
    {"bottom_internal.InplaceDetectData", "tool_box_slot_1: Inplace_Detect_Not_Exist", "5001",
     R"({"toolBoxSlot1":"Inplace_Detect_Not_Exist"})", "tool_box_slot_1: Inplace_Detect_Not_Exist"},
    {"bottom_internal.SensorDataProto", "ebd_err: BoardStatus_GENERIC_ERR fan_pressure { value: 1 }", "60086a021001",
     R"({"ebdErr":"BoardStatus_GENERIC_ERR","fanPressure":{"value":1}})",
     "ebd_err: BoardStatus_GENERIC_ERR fan_pressure { value: 1 }"},
    {"robot.RobotInfo", "motor_data { main_brush_motor2 {} }", "1a024a00", R"({"motorData":{"mainBrushMotor2":{}}})",
     "motor_data { main_brush_motor2 { } }"},
    // Skipped numbers: 7 of the coverage request, 1 to 4 and 7 of a repeat test.
    {"coverageplanning.CovPathRequest", R"(map_key: "k")", "42016b", R"({"mapKey":"k"})", R"(map_key: "k")"},
    {"coverageplanning.CovPolygon", "vertex { x: 1 }", "120909000000000000f03f", R"({"vertex":[{"x":1}]})",
     "vertex { x: 1 }"},
    {"crond_service.CreateRepeatTestReq", R"(Desc: "d" Zone: "z" RobotID: "r")", "2a016432017a420172",
     R"({"Desc":"d","Zone":"z","RobotID":"r"})", R"(Desc: "d" Zone: "z" RobotID: "r")"},
    {"crond_service.UpdateCronTaskReq", R"(RobotID: "r")", "3a0172", R"({"RobotID":"r"})", R"(RobotID: "r")"},
    {"crond_service.CreateCronTaskReq", R"(UserID: 1 RobotID: "r")", "3801420172", R"({"UserID":1,"RobotID":"r"})",
     R"(UserID: 1 RobotID: "r")"},
    {"crond_service.ReadCronTaskDetailResp", "CronCreateTime: 1", "1001", R"({"CronCreateTime":"1"})",
     "CronCreateTime: 1"},
    // Capitalised names keep their capitals; underscores go.
    {"task_manage.UpdateRecordStatusReq",
     R"(RecordId: "r" RecordStatus: TaskRecordStatusCFail execution_time { seconds: 1 })", "0a017210051a020801",
     R"({"RecordId":"r","RecordStatus":"TaskRecordStatusCFail","executionTime":"1s"})",
     R"(RecordId: "r" RecordStatus: TaskRecordStatusCFail execution_time { seconds: 1 })"},
    {"task_manage.BsRecordData", R"(BsId: "b" Tag: 1 StartAt: 2)", "0a016210012802",
     R"({"BsId":"b","Tag":"SUPPLY_POWER_OUT","StartAt":"2"})", R"(BsId: "b" Tag: SUPPLY_POWER_OUT StartAt: 2)"},
    {"deploy.RunnerToAptly", R"(AptRepo: JetsonKernel PackageName: "p" Version: "v")", "08051201701a0176",
     R"({"AptRepo":"JetsonKernel","PackageName":"p","Version":"v"})",
     R"(AptRepo: JetsonKernel PackageName: "p" Version: "v")"},
    {"img_handle.LiftDetectReq", R"(pgm_key: "k" take_lift_point {} rectangle {})", "0a016b12001a00",
     R"({"pgmKey":"k","takeLiftPoint":{},"rectangle":[{}]})", R"(pgm_key: "k" take_lift_point { } rectangle { })"},
    {"img_handle.pgm_process_request", R"(src_file_key: "s")", "0a0173", R"({"srcFileKey":"s"})",
     R"(src_file_key: "s")"},
    {"session_manage.UpdateSessionStateReq", "isClient: true errorcode: 1", "28013001",
     R"({"isClient":true,"errorcode":1})", "isClient: true errorcode: 1"},
    {"permission_service.DistributorModifyDistributorRequest",
     R"(parentId { uuid: "\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017" })",
     "0a120a10000102030405060708090a0b0c0d0e0f", R"({"parentId":{"uuid":"AAECAwQFBgcICQoLDA0ODw=="}})",
     R"(parentId { uuid: "\000\001\002\003\004\005\006\007\010\t\n\013\014\r\016\017" })"},
    // Secrets: masked in both printed forms, sent as they are.
    {"lift_system_cloud.LiftConfig", R"(lift_system: BEIJIAXIN bjx_config { bjx_secret_key: "k" bjx_device_id: "d" })",
     "0804b4c807c8846a255e", R"({"liftSystem":"BEIJIAXIN","bjxConfig":{"bjxSecretKey":"***","bjxDeviceId":"d"}})",
     R"(lift_system: BEIJIAXIN bjx_config { bjx_secret_key: "***" bjx_device_id: "d" })"},
    {"lift_system_cloud.WanglongConfig", R"(wl_app_secret: "s" wl_appid: "a")", "1a01732a0161",
     R"({"wlAppSecret":"***","wlAppid":"a"})", R"(wl_app_secret: "***" wl_appid: "a")"},
    {"live_control.GenLiveTokenResp", R"(token { uuid: "\001" } rtmp_key: "r")", "0a030a0101120172",
     R"({"token":"***","rtmpKey":"***"})", R"(token: "***" rtmp_key: "***")"},
    {"live_manage.EndPullReq", R"(token { uuid: "\001" })", "0a030a0101", R"({"token":"***"})", R"(token: "***")"},
    {"robot_stream_video.OpenStreamVideoReq", R"(token: "t" resolution: VIDEO_RESOLUTION_1080P)", "1201741802",
     R"({"token":"***","resolution":"VIDEO_RESOLUTION_1080P"})", R"(token: "***" resolution: VIDEO_RESOLUTION_1080P)"},
    {"session_manage.ListSessionResp", R"(Sessions { token: "t" sessionState: ACTIVE })", "0a051201742801",
     R"({"Sessions":[{"token":"***","sessionState":"ACTIVE"}]})", R"(Sessions { token: "***" sessionState: ACTIVE })"},
    {"session_manage.StartArmControlSessionWithTokenReq", R"(sessionId { uuid: "\001" } token { uuid: "\002" })",
     "0a030a010112030a0102", R"({"sessionId":{"uuid":"AQ=="},"token":"***"})",
     R"(sessionId { uuid: "\001" } token: "***")"},
};

// Takes each row from text to message and compares the three outputs, then goes back from the
// expected bytes. A failed EXPECT lets the remaining rows run, while a failed ASSERT returns from
// the test, so it guards what the following lines depend on.
TEST(FurtherSchemaEdges, WireJsonAndText) {
  for (const Edge& e : kEdges) {
    // The trace names the row in a failure below, since the source line is the same for the whole
    // table.
    SCOPED_TRACE(std::string(e.type) + " {" + e.text + "}");
    auto m = MessageFromText(e.type, e.text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Hex(m->SerializeAsString()), e.wire);
    auto json = ToProtoJson(*m);
    // The conversion can fail, so the result is checked before it is dereferenced. The error text
    // is evaluated only once the check has failed.
    ASSERT_TRUE(json.ok()) << json.error().message();
    EXPECT_EQ(*json, e.json);
    EXPECT_EQ(ShortText(*m), e.printed);
    // Whatever was written reads back to the same message.
    auto back = New(e.type);
    // Parses the expected bytes from the table and not the ones just produced, so that reading is
    // checked against the same constant as writing.
    ASSERT_TRUE(back->ParseFromString(Unhex(e.wire)));
    // Generated messages have no equality operator, so the two are compared by their serialized
    // bytes.
    EXPECT_EQ(back->SerializeAsString(), m->SerializeAsString());
  }
}

// Gives the same texts to the Python runtime and compares its encodings with the wire column. A
// wire value copied from a mistaken C++ result would satisfy the test above but differ here.
TEST(FurtherSchemaEdges, PythonRuntimeAgrees) {
  std::vector<testing::TextCase> cases;
  // Only type and text are handed over. The expected bytes stay on this side, so the answer has to
  // come from Python's own encoding.
  for (const Edge& e : kEdges) cases.push_back({e.type, e.text});
  std::vector<std::string> lines = testing::PythonEncodings(cases, false);
  // Results are matched to rows by position, so the counts must agree before indexing. A message
  // that encodes to nothing, such as CheckNodeExistRsp with is_exist false, still needs its own
  // empty line, or the later rows would be compared with the wrong encoding.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], kEdges[i].wire) << kEdges[i].type << " {" << kEdges[i].text << "}";
  }
}

// Starts from bytes instead of text, to cover input our own writer would not produce, such as two
// members of a oneof or an unpacked list. Each case checks what was read and what is written
// again. The second half uses the typed messages, whose accessors show presence and defaults.
TEST(FurtherSchemaEdges, Decoding) {
  // The wire and the rewritten bytes differ when the input was not in the writer's own form. For
  // 080108020803, three varints under key 08 (field 1) become key 0a, length 03 and the values 01
  // 02 03.
  struct Case {
    const char* type;
    const char* wire;
    const char* text;       // what was read, in the one-line form
    const char* rewritten;  // the bytes written out again
  } cases[] = {
      // Both oneof members on the wire: the last one holds.
      {"lift_system_cloud.LiftConfig", "12622bfcbb6a710456a0", R"(bjx_config { bjx_secret_key: "***" })", "1a030a016b"},
      // The root causes sent one key each read as the packed list.
      {"diag_srv.DiagSrvResp", "080108020803", "root_cause_list: 1 root_cause_list: 2 root_cause_list: 3",
       "0a03010203"},
      // The robot's lift configuration read as the cloud's: fields 1 to 6 agree.
      {"lift_system_cloud.WanglongConfig", "0a0172120170", R"(wl_robot_id: "r" wl_project_id: "p")", "0a0172120170"},
      // The motor count is not checked against the blocks present.
      {"motor_data.MotorDataRep", "1005", "motor_num: 5", "1005"},
      {"monitor.RestartNodeRsp", "", "", ""},
      // Payloads are read whatever the command says.
      {"task_manage.TaskDataManageReq", "08031a00", "Cmd: CMD_UPLOAD_BS_RECORD TaskDesc { }", "08031a00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.wire);
    auto m = New(c.type);
    ASSERT_NE(m, nullptr);
    // An empty string is a valid encoding of a message with no field set, so the RestartNodeRsp
    // case parses successfully as well.
    ASSERT_TRUE(m->ParseFromString(Unhex(c.wire)));
    EXPECT_EQ(ShortText(*m), c.text);
    // The bytes written again keep the real secret: the first case prints the key as asterisks but
    // rewrites it as 6b, the letter k.
    EXPECT_EQ(Hex(m->SerializeAsString()), c.rewritten);
  }
  // Wire data carries field numbers but no message or package names, so the bytes of one type can
  // be parsed as another. This works only while both sides give a number the same type and
  // meaning.
  lift_system::LiftSystemConfig robot_side;
  robot_side.set_wl_robot_id("r");
  robot_side.set_wl_appcode("c");
  lift_system_cloud::WanglongConfig cloud_side;
  ASSERT_TRUE(cloud_side.ParseFromString(robot_side.SerializeAsString()));
  EXPECT_EQ(cloud_side.wl_appcode(), "c");
  // The lift id was not set on the robot side, and an unset string reads as empty. This also shows
  // that neither value sent has landed in this field.
  EXPECT_TRUE(cloud_side.wl_lift_id().empty());
  // Setting the other member clears the first.
  lift_system_cloud::LiftConfig config;
  config.mutable_wl_config()->set_wl_url("u");
  // Merely asking for the mutable message selects this member; no field inside it has to be set.
  config.mutable_bjx_config();
  EXPECT_EQ(config.liftConfig_case(), lift_system_cloud::LiftConfig::kBjxConfig);
  EXPECT_FALSE(config.has_wl_config());
  // Absent blocks read as zero through any chain of accessors.
  cleaning_component::CleaningComponentRequest request;
  // The const getters return a default instance for a message that is not present, so the chain
  // needs no null checks and creates nothing in the request. The enum at its end then reads as its
  // zero value.
  EXPECT_EQ(request.led_cmd().top_led().mode(), cleaning_component::LED_MODE_ALWAYS_OFF);
  bottom_internal::SensorDataProto sensors;
  EXPECT_EQ(sensors.battery().charge_status(), bottom_internal::Charge_None);
  EXPECT_EQ(sensors.ebd_err(), bottom_internal::BoardStatus_NO_ERR);
  // The three payloads are separate fields and not a oneof, so setting one leaves the others. The
  // command stays unset to show that nothing ties the payloads to it.
  task_manage::TaskDataManageReq all;
  all.mutable_bsrecorddata()->set_bsid("b");
  // No field of the task description is set. Mutable access alone makes it present, and it crosses
  // the wire as a key with length zero.
  all.mutable_taskdesc();
  all.mutable_updaterecordstatusreq()->set_recordid("r");
  task_manage::TaskDataManageReq read;
  ASSERT_TRUE(read.ParseFromString(all.SerializeAsString()));
  // Zero is not written, so the reader gets CMD_NONE from the absent field.
  EXPECT_EQ(read.cmd(), task_manage::CMD_NONE);
  EXPECT_TRUE(read.has_bsrecorddata() && read.has_taskdesc() && read.has_updaterecordstatusreq());
}

// Enum names of a number: the declared name, or the digits.
TEST(FurtherSchemaEdges, EnumNames) {
  // The name is what EnumName must print for the number. Where it consists of digits, the enum
  // does not declare that number, for instance 10015 between the declared 10014 and 10016.
  struct Case {
    const char* type;
    int number;
    const char* name;
  } cases[] = {
      {"robot_common.RobotEventId", 10014, "LOCATION_LOST"},
      {"robot_common.RobotEventId", 10015, "10015"},
      {"robot_common.RobotEventId", 10016, "EMERGENCY_STOP_PRESSED"},
      {"robot_common.RobotEventId", 70008, "RIGHT_TURN_SPEAK"},
      {"robot_common.RobotEventSource", 6, "QUIMBELO"},
      {"robot_common.RobotCmd", 751, "CMD_TEACHING_BOLLBACK"},
      {"robot_common.RobotCmd", 40001, "CMD_RECOVERY_DOCKING_STATUS"},
      {"robot_common.RobotModelID", 1001, "MODEL_CANCEL_PATROL_CLEAN"},
      {"robot_common.ErrCode", 30003, "UNDEFINED_BASESTATION"},
      {"robot_common.ErrCode", 30001, "30001"},
      {"common_pack.BottomCenterRetCode", 1000, "STATUS_INNER_FAIL"},
      {"common_pack.BottomCenterRetCode", 1, "1"},
      {"cleaning_component.MotorCmdEnum", 2, "2"},
      {"cleaning_component.MotorCmdEnum", 3, "MotorCmd_START_REVERSE"},
      {"lumarok_base_station_mqtt.EnumSupplyType", 12, "12"},
      {"s3_server.S3Type", 255, "S3typeTemp"},
      {"s3_server.S3Type", 254, "254"},
      {"deploy.Env", 2, "Staging1"},
      {"task_manage.TaskRecordStatus", 5, "TaskRecordStatusCFail"},
      {"lift_system_cloud.StatusCode", -1, "-1"},
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const auto& c : cases) {
    const auto* e = pool->FindEnumTypeByName(c.type);
    ASSERT_NE(e, nullptr) << c.type;
    EXPECT_EQ(EnumName(e, c.number), c.name) << c.type << " " << c.number;
    // Only declared names are looked up in reverse; rows such as 10015 and -1 hold no name. The
    // cast is needed because isalpha is undefined for negative char values.
    if (std::isalpha(static_cast<unsigned char>(c.name[0]))) {
      EXPECT_EQ(EnumNumber(e, c.name), c.number) << c.name;
    }
  }
  // The lookup is case-sensitive: the declared spelling is S3typeTemp, with a lower-case t. A miss
  // is nullopt and not 0, since 0 is a number an enum can declare.
  EXPECT_EQ(EnumNumber(pool->FindEnumTypeByName("s3_server.S3Type"), "S3TypeTemp"), std::nullopt);
  // The lift service's enums are their own, beside the robot side's namesakes.
  EXPECT_EQ(pool->FindEnumTypeByName("lift_system_cloud.LiftSystemId")->value_count(), 3);
  // The counts pin both enums, so a value added to either one makes this fail and must be entered
  // here too.
  EXPECT_EQ(pool->FindEnumTypeByName("lift_system.LiftSystemId")->value_count(), 2);
}

// Secrets print masked in every form; a data file writer may opt out.
TEST(FurtherSchemaEdges, SecretsMaskedInEveryForm) {
  lift_system_cloud::LiftConfig config;
  // One secret and one ordinary field inside a nested message, so that each form below has to mask
  // field by field and beneath the top level.
  config.mutable_wl_config()->set_wl_app_secret("s3cr3t");
  config.mutable_wl_config()->set_wl_url("https://lift");
  // Plain JSON keeps the declared name wl_app_secret, where the protocol-buffers form turns it
  // into wlAppSecret. The mask has to apply under both spellings.
  EXPECT_EQ(*ToPlainJson(config), R"({"wl_config":{"wl_app_secret":"***","wl_url":"https://lift"}})");
  EXPECT_EQ(*ToProtoJson(config, {.multiline = true}),
            "{\n  \"wlConfig\": {\n    \"wlAppSecret\": \"***\",\n    \"wlUrl\": \"https://lift\"\n  }\n}");
  // Masking is the default, so printing the value takes an explicit option at the call.
  EXPECT_EQ(*ToPlainJson(config, {.mask_secrets = false}),
            R"({"wl_config":{"wl_app_secret":"s3cr3t","wl_url":"https://lift"}})");
  // Every registered secret of these files names a field that exists.
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // Names are written in full with the message that declares the field: the session token belongs
  // to SessionStateInfo nested in ListSessionResp, not to the outer message.
  for (const char* name :
       {"lift_system_cloud.WanglongConfig.wl_app_secret", "lift_system_cloud.BeijiaxinConfig.bjx_secret_key",
        "live_control.GenLiveTokenResp.token", "live_control.GenLiveTokenResp.rtmp_key",
        "live_control.GenLiveTokenResp.web_key", "live_control.KeepLiveTokenReq.token",
        "live_control.RevokeLiveTokenReq.token", "live_manage.StartPullReq.token", "live_manage.EndPullReq.token",
        "robot_stream_video.ChangeResolutionReq.token", "robot_stream_video.OpenStreamVideoReq.token",
        "robot_stream_video.CloseStreamVideoReq.token", "session_manage.OpenSessionResp.token",
        "session_manage.CloseSessionReq.token", "session_manage.ListSessionResp.SessionStateInfo.token",
        "session_manage.UpdateSessionStateReq.token", "session_manage.StartArmControlSessionWithTokenReq.token",
        "session_manage.StopArmControlSessionWithTokenReq.token"}) {
    // A renamed or removed field gives null here, so this list has to follow the schema.
    const auto* f = pool->FindFieldByName(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_TRUE(IsSecretField(f)) << name;
  }
}

}  // namespace
}  // namespace tallowin
