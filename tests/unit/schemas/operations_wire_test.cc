// Wire bytes and JSON of the operations records where they are easy to get
// wrong (high field numbers, encoded lists, packed enums, map entries, names
// that keep a capital), checked against our runtime and against Python's
// protobuf, which shares no code with it; and the records' secrets in every
// printed form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/operate_arm_control.pb.h"
#include "cloud/operate_live_token.pb.h"
#include "cloud/operate_session.pb.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/text.h"
#include "tests/support/hex.h"
#include "tests/support/wire_check.h"

namespace tallowin::testing {
namespace {

// 16 bytes of text, so that the hex and base64 stay readable.
#define U1 R"(uuid: "0123456789abcdef")"
#define U1HEX "30313233343536373839616263646566"
#define U1B64 "MDEyMzQ1Njc4OWFiY2RlZg=="
#define U2 R"(uuid: "fedcba9876543210")"
#define U2HEX "66656463626139383736353433323130"

const std::vector<WireJsonCase> kCases = {
    // Field 14 of a record, a name that keeps its capital.
    {"manage_task_map.DiagEventInfo", "event_id: 7 CustomerId { " U1 " }",
     "1007"
     "7212"
     "0a10" U1HEX,
     R"({"eventId":7,"CustomerId":{"uuid":")" U1B64 R"("}})"},
    // An encoded list of two identifiers: 20 bytes each.
    {"manage_task_map.RobotCalibrationInfo", "Files { uuids { " U1 " } uuids { " U2 " } }",
     "3a28"
     "0a120a10" U1HEX "0a120a10" U2HEX,
     R"({"Files":{"uuids":[{"uuid":")" U1B64 R"("},{"uuid":"ZmVkY2JhOTg3NjU0MzIxMA=="}]}})"},
    // A repeated enum is packed.
    {"manage_task_map.ListDirtyDetectDataReqFilter", "Type: [clean, dirty, stubborn_dirty] start_time { seconds: 1 }",
     "1a0300010c"
     "2a020801",
     R"({"Type":["clean","dirty","stubborn_dirty"],"startTime":"1970-01-01T00:00:01Z"})"},
    // A fully set pose takes 27 bytes.
    {"manage_task_map.RobotLocation", "Position { X: 1.5 Y: 2.5 yaw: 0.25 }",
     "121b"
     "09000000000000f83f"
     "110000000000000440"
     "19000000000000d03f",
     R"({"Position":{"X":1.5,"Y":2.5,"yaw":0.25}})"},
    // A number the enum does not declare is carried as it is.
    {"manage_task_map.LiveToken", "status: 9 fail_reason: \"x\"",
     "3009"
     "3a0178",
     R"({"status":9,"failReason":"x"})"},
    {"manage_task_map.ConsumableType", "life { seconds: 90 nanos: 500000000 } use_count: 3",
     "2208085a1080cab5ee01"
     "2803",
     R"({"life":"90.500s","useCount":3})"},
    {"manage_task_map.GetConfigsByRobotIdResp", R"(configMap { key: "k" value { GroupName: "g" } })",
     "2208"
     "0a016b"
     "12030a0167",
     R"({"configMap":{"k":{"GroupName":"g"}}})"},
    {"manage_task_map.GroupConfigRelation", "config_id {} DeletedAt { seconds: 0 } Id {}",
     "0a00"
     "1a00"
     "2200",
     R"({"configId":{},"DeletedAt":"1970-01-01T00:00:00Z","Id":{}})"},
    // Number 2 of the vendor filter is not used.
    {"manage_task_map.ListIotVendorReqFilter", "type: IotDeviceTypeLift", "1801", R"({"type":"IotDeviceTypeLift"})"},
    {"manage_task_map.IotDevice", R"(vendor_conf: "\377\000" NextVersion {} iot_vendor_id {} name: "x")",
     "1202ff00"
     "2200"
     "3a00"
     "4a0178",
     R"({"vendorConf":"/wA=","NextVersion":{},"iotVendorId":{},"name":"x"})"},
    {"manage_task_map.WorkOrder", R"(Desc: "d" name: "n" Principal: "p")",
     "1a0164"
     "62016e"
     "6a0170",
     R"({"Desc":"d","name":"n","Principal":"p"})"},
    {"manage_task_map.SessionInfo", "serverId {} SessionState: Closeing",
     "2a00"
     "5005",
     R"({"serverId":{},"SessionState":"Closeing"})"},
    {"manage_task_map.BoardInfo", "BoardType: BOARD_STATION", "2803", R"({"BoardType":"BOARD_STATION"})"},
    {"manage_task_map.ListDeviceBoardAssociationReqFilter", "deviceId {} boardId {}",
     "1200"
     "1a00",
     R"({"deviceId":{},"boardId":{}})"},
    {"manage_task_map.DirtyDetectData", "ContentLength: -1", "48ffffffffffffffffff01", R"({"ContentLength":"-1"})"},
    {"manage_task_map.UpdateAlertReq", "payload { AlertLevel: CUSTOMER ExceptionLevel: P3 }",
     "0a04"
     "3003"
     "5803",
     R"({"payload":{"AlertLevel":"CUSTOMER","ExceptionLevel":"P3"}})"},
    {"manage_task_map.ListRobotLocationReq", "filter { robot_ids {} } order_by {} paging {}",
     "0a020a00"
     "1200"
     "2200",
     R"({"filter":{"robotIds":{}},"orderBy":{},"paging":{}})"},
};

TEST(OperationsWireTest, GoldenBytesAndJson) { ExpectWireAndJson(kCases); }

TEST(OperationsWireTest, PythonRuntimeAgrees) { ExpectPythonAgrees(kCases); }

// The live-stream keys and the control and session tokens never print in
// the clear, on their own or inside a reply.
TEST(OperationsWireTest, SecretsPrintMasked) {
  manage_task_map::LiveToken live;
  live.set_rtmp_key("rtmp-secret");
  live.set_web_key("web-secret");
  live.set_fail_reason("none");
  manage_task_map::ListLiveTokenResp list;
  *list.add_results() = live;
  manage_task_map::ControlToken control;
  control.set_token("control-secret");
  manage_task_map::ListControlTokenReq by_token;
  by_token.mutable_filter()->set_token("control-secret");
  manage_task_map::SessionInfo session;
  session.mutable_token()->set_uuid("0123456789abcdef");
  session.set_clientid("c");

  struct Printed {
    std::string got, want;
  } cases[] = {
      {ShortText(live), R"(rtmp_key: "***" web_key: "***" fail_reason: "none")"},
      {*ToProtoJson(live), R"({"rtmpKey":"***","webKey":"***","failReason":"none"})"},
      {*ToPlainJson(live), R"({"rtmp_key":"***","web_key":"***","fail_reason":"none"})"},
      {ShortText(list), R"(results { rtmp_key: "***" web_key: "***" fail_reason: "none" })"},
      {*ToProtoJson(list, {.multiline = true}),
       "{\n  \"results\": [\n    {\n      \"rtmpKey\": \"***\",\n      \"webKey\": \"***\",\n"
       "      \"failReason\": \"none\"\n    }\n  ]\n}"},
      {ShortText(control), R"(token: "***")"},
      {*ToProtoJson(control), R"({"token":"***"})"},
      {*ToPlainJson(control), R"({"token":"***"})"},
      {ShortText(by_token), R"(filter { token: "***" })"},
      {*ToProtoJson(by_token), R"({"filter":{"token":"***"}})"},
      {ShortText(session), R"(ClientId: "c" Token: "***")"},
      {*ToProtoJson(session), R"({"ClientId":"c","Token":"***"})"},
      {*ToPlainJson(session), R"({"ClientId":"c","Token":"***"})"},
  };
  for (const Printed& p : cases) {
    EXPECT_EQ(p.got, p.want);
    for (const char* secret : {"rtmp-secret", "web-secret", "control-secret", "0123456789abcdef", "MDEy"}) {
      EXPECT_EQ(p.got.find(secret), std::string::npos) << p.got;
    }
  }
  // A writer of a data file that must read back keeps the values.
  EXPECT_EQ(*ToProtoJson(control, {.mask_secrets = false}), R"({"token":"control-secret"})");
}

}  // namespace
}  // namespace tallowin::testing
