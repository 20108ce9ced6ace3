// Wire bytes, decoding and JSON names of the sharp edges of the robot API
// server and robot middleware bridge schemas. The golden bytes are checked
// against our runtime and against Python's protobuf, which shares no code
// with it.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/robot_api_server.pb.h"
#include "cloud/rosproxy.pb.h"
#include "robot-libs/protobuf/text.h"
#include "tests/support/hex.h"
#include "tests/support/wire_check.h"

namespace tallowin::testing {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;

// Builds an empty message from its full type name, by way of the generated pool and the generated
// factory's prototype. An unknown name gives null, so a caller checks before use. Because the
// factory hands out the generated classes, the checks in Decoding can static_cast the result to a
// concrete type.
std::unique_ptr<Message> New(const std::string& type) {
  const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// `text` is the message in protobuf text format and `hex` its whole encoding, two digits a byte.
// An empty `hex` means that the message writes nothing at all, as when each field holds its
// default.
struct WireCase {
  const char* type;
  const char* text;
  const char* hex;
};

// Shared by GoldenBytes and PythonRuntimeAgrees, so one row pins both runtimes. To read the first
// row: 0a is field 1 with a length, 01 the length, 72 the letter r. The key of field 255 is 255 *
// 8 + 2 = 2042, which as a varint is fa 0f, since 2042 = 15 * 128 + 122 and 122 with the
// continuation bit is fa. Then come the length 02 and the bytes 01 02.
const WireCase kWire[] = {
    // Field 255: a two-byte key.
    {"robot_api_server.GenRobotInitConfigResp", R"(RobotId: "r" Auth: "\001\002")", "0a0172fa0f020102"},
    {"robot_api_server.GetRobotInfosReq", "", ""},
    {"robot_api_server.GetRobotInfosReq", R"(robotIds: "abc")", "0a03616263"},
    // A oneof member holding 0 is still written.
    {"robot_api_server.CreateDeviceReq", "RobotVersion: 0", "1800"},
    {"robot_api_server.CreateDeviceReq", "StationVersion: 0", "2000"},
    {"robot_api_server.CreateDeviceReq", "StationVersion: 65535", "20ffff03"},
    {"robot_api_server.Image", "data: [1, 2, 300]", "32040102ac02"},
    {"robot_api_server.Image", "isBigendian: 1", "2001"},
    // task_area: a fixed 32-bit float in one message, a varint in the other.
    {"robot_api_server.CleanListData", "task_area: 1.5", "1d0000c03f"},
    {"robot_api_server.APICleanInfoData", "task_area: 2", "1002"},
    {"robot_api_server.Trash", "x: 1.5", "150000c03f"},
    {"robot_api_server.Resource", R"(msg_pack: "x")", "220178"},
    {"robot_api_server.ListResourceResp", "resource {}", "1200"},
    {"robot_api_server.RobotStatusResp", "code: 1 sub_status: 7 task_map_id: 9", "080138074809"},
    {"robot_api_server.Version", "customization: false arch: unknown status: Unknown", ""},
    {"robot_api_server.EmptyResp", R"(code: 0 msg: "")", ""},
    {"robot_api_server.TaskRecordInfoReq", R"(task_id: 3 g_id: "g")", "0803120167"},
    // resolution: a float in MapPGM, a double in DataConf; origin packed.
    {"rosproxy.MapPGM", "resolution: 0.5 origin: [1, 2]", "150000003f1a10000000000000f03f0000000000000040"},
    {"rosproxy.DataConf", "resolution: 0.5", "19000000000000e03f"},
    {"rosproxy.CurMapResp", "MapInfo {}", "1200"},
    {"rosproxy.TopicDataResp", "topicName: scan robotPose {}", "08095200"},
    {"rosproxy.TeleControlReq", "", ""},
    {"rosproxy.GetLiftConfigResp", R"(id: 1 config { wl_app_secret: "k" })", "080112031a016b"},
    {"rosproxy.StartTrackTeachingReq", "need_relocation: true", "1801"},
};

TEST(FleetApiWireTest, GoldenBytes) {
  for (const auto& c : kWire) {
    auto msg = MessageFromText(c.type, c.text);
    ASSERT_NE(msg, nullptr);
    // The whole string is compared, so a changed field number, wire type or field order fails
    // here, and so does a default value that starts being written.
    EXPECT_EQ(Hex(msg->SerializeAsString()), c.hex) << c.type << " {" << c.text << "}";
  }
}

TEST(FleetApiWireTest, PythonRuntimeAgrees) {
  std::vector<TextCase> cases;
  // All rows go to Python in one batch, in table order, because the answers are matched to rows by
  // position alone.
  for (const auto& c : kWire) cases.push_back({c.type, c.text});
  std::vector<std::string> lines = PythonEncodings(cases, false);
  // Must stop the test on a mismatch: the loop below indexes both `lines` and `kWire` with the
  // same i.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], kWire[i].hex) << kWire[i].type << " {" << kWire[i].text << "}";
  }
}

TEST(FleetApiWireTest, Decoding) {
  // `hex` is parsed, `check` looks at the result, and the message is then encoded again.
  // `rewritten` is set where that differs from the input: 18012002 carries both oneof members and
  // comes back as 2002, and the three separate 30 keys of the Image case come back as one packed
  // field under key 32.
  struct Case {
    const char* type;
    const char* hex;
    std::function<void(const Message&)> check;
    const char* rewritten = nullptr;  // the bytes written out again, when not hex
  } cases[] = {
      // The member that comes last wins.
      {"robot_api_server.CreateDeviceReq", "18012002",
       [](const Message& m) {
         // The cast is unchecked, so the class named here must be the type string of the same row.
         const auto& r = static_cast<const robot_api_server::CreateDeviceReq&>(m);
         EXPECT_EQ(r.DeviceVersion_case(), robot_api_server::CreateDeviceReq::kStationVersion);
         EXPECT_EQ(r.stationversion(), 2);
         // Reading StationVersion cleared the earlier member, so the getter falls back to 0 and
         // not to the 1 that was sent.
         EXPECT_EQ(r.robotversion(), 0);
       },
       "2002"},
      {"robot_api_server.GenRobotInitConfigResp", "fa0f0101",
       [](const Message& m) {
         // After the two-byte key fa 0f come the length 01 and the single byte 01.
         EXPECT_EQ(static_cast<const robot_api_server::GenRobotInitConfigResp&>(m).auth(), "\x01");
       }},
      // Elements sent one key each are read as the same list.
      {"robot_api_server.Image", "3001300230ac02",
       [](const Message& m) {
         const auto& data = static_cast<const robot_api_server::Image&>(m).data();
         // The last element spans two bytes: ac 02 is 44 + 2 * 128 = 300.
         EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.end()), (std::vector<uint32_t>{1, 2, 300}));
       },
       "32040102ac02"},
      {"robot_api_server.UploadRobotInfoReq", "1009",
       [](const Message& m) {
         EXPECT_EQ(static_cast<const robot_api_server::UploadRobotInfoReq&>(m).devicestatus(), 9);
       }},
      // Number 1 is not the map: kept as an unknown field.
      {"rosproxy.CurMapResp", "0a00",
       [](const Message& m) { EXPECT_FALSE(static_cast<const rosproxy::CurMapResp&>(m).has_mapinfo()); }},
      {"robot_api_server.RobotStatusResp", "4005",
       [](const Message& m) { EXPECT_EQ(static_cast<const robot_api_server::RobotStatusResp&>(m).status(), 0); }},
      {"robot_api_server.UpsertTaskRecordResp", "", [](const Message&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.hex);
    auto msg = New(c.type);
    ASSERT_NE(msg, nullptr);
    // Unknown numbers do not fail the parse. The bytes 4005 hold 5 under number 8, and the
    // RobotStatusResp case expects status() to stay 0 while the same two bytes are still written
    // back.
    ASSERT_TRUE(msg->ParseFromString(Unhex(c.hex)));
    c.check(*msg);
    // Whatever was read, known or not, is written out again.
    EXPECT_EQ(Hex(msg->SerializeAsString()), c.rewritten != nullptr ? c.rewritten : c.hex);
  }
}

TEST(FleetApiWireTest, JsonNames) {
  // Names lose each underscore and raise the letter after it, while other letters stay as they
  // are: PGM_location becomes PGMLocation, and Gid stays Gid. Values follow protobuf's JSON
  // mapping: bytes are base64 (01 02 is AQI=), a 64-bit integer is a quoted string, and an enum
  // value prints by its name.
  struct Case {
    const char* type;
    const char* text;
    const char* json;
  } cases[] = {
      {"robot_api_server.RobotStaticInfoReq", R"(g_id: "a")", R"({"gId":"a"})"},
      {"robot_api_server.DoReq", R"(Gid: "a")", R"({"Gid":"a"})"},
      {"robot_api_server.MapMetaData", R"(PGM_location: "p" PBStream_location: "q")",
       R"({"PGMLocation":"p","PBStreamLocation":"q"})"},
      {"robot_api_server.GetRobotInfosResp", R"(robotInfos { RobotId: "r" UpdateCurZone: 1 })",
       R"({"robotInfos":[{"RobotId":"r","UpdateCurZone":1}]})"},
      {"robot_api_server.Image", "isBigendian: 1", R"({"isBigendian":1})"},
      {"robot_api_server.UploadRobotInfoReq", "deviceStatus: 9", R"({"deviceStatus":9})"},
      {"robot_api_server.VersionConf", "arch: 3 version_type: release", R"({"versionType":"release","arch":3})"},
      {"robot_api_server.GenRobotInitConfigResp", R"(Auth: "\001\002")", R"({"Auth":"AQI="})"},
      {"rosproxy.CloudLockWheelReq", "lock_interval: 5", R"({"lockInterval":"5"})"},
      {"rosproxy.CurMapResp", "MapInfo {}", R"({"MapInfo":{}})"},
  };
  for (const auto& c : cases) {
    auto msg = MessageFromText(c.type, c.text);
    ASSERT_NE(msg, nullptr);
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*msg, &json).ok());
    // An exact string comparison pins the order of the members too: versionType is printed before
    // arch although the text gives arch first.
    EXPECT_EQ(json, c.json) << c.type;
  }
  // A reader takes the field name as well as the JSON name.
  for (const char* json : {R"({"gId":"a"})", R"({"g_id":"a"})"}) {
    // A new message for each spelling, so that a value read under the first name cannot satisfy
    // the check of the second.
    robot_api_server::RobotStaticInfoReq req;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, &req).ok()) << json;
    EXPECT_EQ(req.g_id(), "a") << json;
  }
}

// The secrets these messages carry never print in the clear.
TEST(FleetApiWireTest, SecretsPrintMasked) {
  robot_api_server::GenRobotInitConfigResp init;
  init.set_robotid("r");
  init.set_auth(std::string("\x01\x02", 2));
  rosproxy::UpdateLiftConfigReq update;
  update.mutable_config()->set_wl_app_secret("s3cr3t");
  update.mutable_config()->set_wl_appid("app");
  // The mask is the same three asterisks for two bytes here and for six characters below, so it
  // does not give the length away. The fields beside the secrets stay readable, which shows that
  // masking goes by field and not by message.
  EXPECT_EQ(ShortText(init), R"(RobotId: "r" Auth: "***")");
  EXPECT_EQ(ShortText(update), R"(config { wl_app_secret: "***" wl_appid: "app" })");
}

}  // namespace
}  // namespace tallowin::testing
