#include "robot-libs/protobuf/json.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cloud/arm_control.pb.h"
#include "cloud/map_types.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "cloud/operate_zone.pb.h"
#include "robot-libs/protobuf/secrets.h"
#include "robot-libs/protobuf/text.h"
#include "robot/lift_system.pb.h"
#include "robot/pose.pb.h"

namespace tallowin {
namespace {

using google::protobuf::util::MessageDifferencer;

robot_api_server::MapPGMData SampleMap() {
  robot_api_server::MapPGMData m;
  m.set_map_data("P5\n");
  m.set_resolution(0.05);
  m.set_rotation(100);
  auto* z = m.add_zones();
  z->set_id("z1");
  z->set_map_id(3);
  z->mutable_start_point()->set_x(1.5);
  z->mutable_start_point()->set_yaw(-2);
  z->add_rectangle();  // an all-zero pose is still an element
  z->mutable_wait_lift_point()->mutable_end_point()->set_y(4);
  auto* e = m.add_edit_layouts();
  e->set_radius(0.1f);
  e->mutable_uuid()->set_uuid(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
  auto* p = m.mutable_segmentation()->add_polygon();
  p->set_haic_level(task_center::HAICLevel_polluted);
  p->set_disinfectant_mgl(7);
  return m;
}

TEST(PlainJson, SchemaNamesNumbersAndRoundTrip) {
  robot_api_server::MapPGMData m = SampleMap();
  auto text = ToPlainJson(m);
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text,
            R"({"map_data":"P5\n","resolution":0.05,"zones":[{"id":"z1","map_id":3,"start_point":{"X":1.5,"yaw":-2},)"
            R"("rectangle":[{}],"wait_lift_point":{"end_point":{"Y":4}}}],"edit_layouts":[{"radius":0.1,)"
            R"("uuid":{"uuid":"AAECAwQFBgcICQoLDA0ODw=="}}],"rotation":100,)"
            R"("segmentation":{"polygon":[{"disinfectant_mgL":7,"HAIC_level":3}]}})");
  robot_api_server::MapPGMData back;
  ASSERT_FALSE(FromPlainJson(*text, &back));
  EXPECT_TRUE(MessageDifferencer::Equals(m, back)) << back.DebugString();

  auto indented = ToPlainJson(m.segmentation(), {.indent = "  "});
  EXPECT_EQ(*indented,
            "{\n  \"polygon\": [\n    {\n      \"disinfectant_mgL\": 7,\n      \"HAIC_level\": 3\n    }\n  ]\n}");
}

TEST(PlainJson, ValueEdges) {
  robot_api_server::Zone z;
  z.set_map_id(3);
  EXPECT_EQ(*ToPlainJson(z), R"({"map_id":3})");
  EXPECT_EQ(*ToProtoJson(z), R"({"mapId":3})");

  robot_api_server::Zone read;
  ASSERT_FALSE(FromPlainJson(R"({"mapId":3,"unknown":[1,2]})", &read));
  EXPECT_EQ(read.map_id(), 0);  // the JSON name is not a key of this form
  pose::Pose p;
  ASSERT_FALSE(FromPlainJson(R"({"x":2,"YAW":1})", &p));  // another letter case still matches
  EXPECT_EQ(p.x(), 2);
  EXPECT_EQ(p.yaw(), 1);

  pose::Pose tiny;
  tiny.set_x(1e-7);
  tiny.set_y(1e21);
  EXPECT_EQ(*ToPlainJson(tiny), R"({"X":1e-7,"Y":1e+21})");
  robot_api_server::Zone s;
  s.set_name("<a&b>\xe2\x80\xa8\xff");
  EXPECT_EQ(*ToPlainJson(s), R"({"name":"\u003ca\u0026b\u003e\u2028\ufffd"})");
  pose::Pose nan;
  nan.set_yaw(std::nan(""));
  EXPECT_FALSE(ToPlainJson(nan).ok());

  arm_control::ReqMassage r;
  r.set_lock(false);
  EXPECT_EQ(*ToPlainJson(r), R"({"lock":false})");

  EXPECT_EQ(*ToPlainJsonList({}), "null");
  pose::Pose a, b;
  b.set_x(1);
  EXPECT_EQ(*ToPlainJsonList({&a, &b}), R"([{},{"X":1}])");

  // Maps: an object with its keys in order, read back the same.
  google::protobuf::Struct st;
  (*st.mutable_fields())["b"].set_number_value(1);
  (*st.mutable_fields())["a"].set_string_value("x");
  EXPECT_EQ(*ToPlainJson(st), R"({"fields":{"a":{"string_value":"x"},"b":{"number_value":1}}})");
  google::protobuf::Struct st2;
  ASSERT_FALSE(FromPlainJson(*ToPlainJson(st), &st2));
  EXPECT_TRUE(MessageDifferencer::Equals(st, st2));

  robot_api_server::Zone cleared;
  cleared.mutable_start_point()->set_x(1);
  ASSERT_FALSE(FromPlainJson(R"({"start_point":null,"name":null})", &cleared));
  EXPECT_FALSE(cleared.has_start_point());
}

TEST(PlainJson, TheLaterOfTwoKeysNamingOneFieldWins) {
  // Whatever their letter case and whichever matches the name exactly.
  struct Case {
    const char* json;
    const char* type;
  } cases[] = {
      {R"({"type":"erase","tyPe":"liftArea"})", "liftArea"},
      {R"({"tyPe":"liftArea","type":"erase"})", "erase"},
      {R"({"TYPE":"erase","TYPE":"liftArea"})", "liftArea"},
      {R"({"type":"a","Type":"b","TYPE":"c"})", "c"},
  };
  for (const Case& c : cases) {
    robot_api_server::Zone z;
    ASSERT_FALSE(FromPlainJson(c.json, &z)) << c.json;
    EXPECT_EQ(z.type(), c.type) << c.json;
  }
  // A later list replaces an earlier one.
  robot_api_server::Zone z;
  ASSERT_FALSE(FromPlainJson(R"({"rectangle":[{"X":1},{"X":2}],"Rectangle":[{"X":3}]})", &z));
  ASSERT_EQ(z.rectangle_size(), 1);
  EXPECT_EQ(z.rectangle(0).x(), 3);
}

TEST(PlainJson, BadInputIsAnError) {
  struct Case {
    const char* json;
    const char* want;  // part of the error text
  };
  const Case cases[] = {
      {"{", "invalid JSON"},
      {"{\"name\":\"\xff\"}", "invalid JSON"},
      {"[1]", "want an object, got an array"},
      {R"({"map_id":"3"})", "map_id: want a number, got a string"},
      {R"({"map_id":1.5})", "map_id: number 1.5 is not an integer"},
      {R"({"map_id":3000000000})", "map_id: number 3000000000 overflows"},
      {R"({"rectangle":{}})", "rectangle: want an array, got an object"},
      {R"({"start_point":{"X":"1"}})", "start_point: X: want a number, got a string"},
      {R"({"name":true})", "name: want a string, got a boolean"},
      {R"({"name":"z"} x)", "invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    robot_api_server::Zone z;
    Error err = FromPlainJson(c.json, &z);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.want), std::string::npos) << err.message();
  }
  // The whole text is read: the parser would end it at a NUL, whatever the
  // length handed over.
  using namespace std::string_literals;
  for (const std::string& nul :
       {R"({"name":"z"})"s + '\0' + "trailing", R"({"name":"z"})"s + '\0', R"({"name":"z")"s + '\0' + "}"}) {
    robot_api_server::Zone z;
    Error err = FromPlainJson(nul, &z);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("invalid JSON: ", 0), 0u) << err.message();
    EXPECT_NE(err.message().find("a NUL byte"), std::string::npos) << err.message();
  }
  robot_api_server::EditLayout e;
  EXPECT_NE(FromPlainJson(R"({"uuid":{"uuid":"!!!!"}})", &e).message().find("uuid: uuid: invalid base64"),
            std::string::npos);
  EXPECT_TRUE(FromPlainJson(R"({"uuid":{"uuid":"AAE"}})", &e));  // padding required
  // A recursive type cannot be nested without bound.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += R"({"fields":{"k":{"struct_value":)";
  deep += "{}";
  for (int i = 0; i < 200; ++i) deep += "}}}";
  google::protobuf::Struct st;
  EXPECT_NE(FromPlainJson(deep, &st).message().find("nested too deeply"), std::string::npos);
  robot_api_server::EditLayout neg;
  EXPECT_TRUE(FromPlainJson(R"({"order":-1,"radius":1e300})", &neg));
}

TEST(ProtoJson, OptionsAndReading) {
  pose::Pose p;
  p.set_x(1.5);
  EXPECT_EQ(*ToProtoJson(p, {.multiline = true}), "{\n  \"X\": 1.5\n}");
  EXPECT_EQ(*ToProtoJson(pose::Pose(), {.emit_unpopulated = true}), R"({"X":0,"Y":0,"yaw":0})");
  robot_api_server::LiftPoint lp;
  lp.mutable_end_point();
  EXPECT_EQ(*ToProtoJson(lp, {.emit_unpopulated = true}), R"({"startPoint":null,"endPoint":{"X":0,"Y":0,"yaw":0}})");
  arm_control::ReqMassage oneof;
  EXPECT_EQ(*ToProtoJson(oneof, {.emit_unpopulated = true}), R"({"controlState":"unknow_control_state"})");
  robot_api_server::Zone z;
  z.set_map_id_str("m");
  EXPECT_EQ(*ToProtoJson(z, {.use_proto_names = true}), R"({"map_id_str":"m"})");
  robot_api_server::Polygon poly;
  poly.set_haic_level(task_center::HAICLevel_clean);
  EXPECT_EQ(*ToProtoJson(poly, {.enums_as_ints = true}), R"({"HAICLevel":1})");

  for (const char* text : {R"({"mapIdStr":"m"})", R"({"map_id_str":"m"})"}) {
    robot_api_server::Zone r;
    r.set_id("old");  // replaced, not merged
    ASSERT_FALSE(FromProtoJson(text, &r)) << text;
    EXPECT_EQ(r.map_id_str(), "m");
    EXPECT_EQ(r.id(), "");
  }
  robot_api_server::Polygon byname, bynumber;
  ASSERT_FALSE(FromProtoJson(R"({"HAICLevel":"HAICLevel_polluted"})", &byname));
  ASSERT_FALSE(FromProtoJson(R"({"HAICLevel":3})", &bynumber));
  EXPECT_EQ(byname.haic_level(), bynumber.haic_level());

  robot_api_server::Zone bad;
  EXPECT_TRUE(FromProtoJson(R"({"nope":1})", &bad));
  EXPECT_FALSE(FromProtoJson(R"({"nope":1})", &bad, {.discard_unknown = true}));
  EXPECT_TRUE(FromProtoJson("{\"name\":\"\xff\"}", &bad));
  EXPECT_TRUE(FromProtoJson("{", &bad));
}

// The printer walks the message itself; its text must be the transcoder's,
// byte for byte, for every value a record can hold.
TEST(ProtoJson, TheWalkPrintsWhatTheTranscoderPrints) {
  std::vector<std::unique_ptr<google::protobuf::Message>> messages;
  auto add = [&](const google::protobuf::Message& m) { messages.emplace_back(m.New())->CopyFrom(m); };
  add(SampleMap());
  add(manage_task_map::PointOfInterest());
  const float floats[] = {0.05f, 0.196f, -0.0f, 1e-7f, 3.0f, 16777216.0f, 3.4e38f, NAN, INFINITY, -INFINITY};
  const double doubles[] = {0.1, -2.5, 5.0, 1e20, 1e-300, 123456789012345678.0, -0.0, 1e15, 1e16, NAN, -INFINITY};
  const std::pair<int64_t, int32_t> times[] = {{0, 0},
                                               {-1, 5},
                                               {1766300000, 250000000},
                                               {1766300000, 123000},
                                               {951782400, 1},
                                               {253402300799, 999999999},
                                               {-62135596800, 0},
                                               {-86401, 999000000}};
  for (size_t i = 0; i < std::size(floats); ++i) {
    manage_task_map::ZoneInfo z;
    z.set_resolution(floats[i]);
    z.set_rotation(-floats[i]);
    z.set_name(i % 2 ? "lobby 大堂 <&> \"q\" \\ \n\t\x01\x7f \u2028 é" : "");
    z.mutable_createdat()->set_seconds(times[i % std::size(times)].first);
    z.mutable_createdat()->set_nanos(times[i % std::size(times)].second);
    z.mutable_customerid()->set_uuid(std::string(i, '\xfe'));
    add(z);
  }
  for (size_t i = 0; i < std::size(doubles); ++i) {
    manage_task_map::Seg s;
    s.mutable_rectangle()->add_poses()->set_x(doubles[i]);
    s.mutable_rectangle()->add_poses();
    s.set_disinfectantmgl(i % 2 ? -7 : 2147483647);
    s.set_segtype(static_cast<manage_task_map::SegType>(i % 3 ? 2 : 99));  // 99 has no name
    s.mutable_historycompartmentmapid()->add_uuids();
    add(s);
  }
  manage_task_map::ZoneData data;
  data.mutable_poiids();
  data.mutable_segsets();
  add(data);
  arm_control::ArmTele tele;  // an int64 and a secret message
  tele.mutable_req_header()->set_count(-9007199254740993LL);
  tele.mutable_req_header()->mutable_token()->set_uuid(std::string(16, '\x07'));
  add(tele);

  const ProtoJsonOptions options[] = {{},
                                      {.multiline = true, .emit_unpopulated = true, .mask_secrets = false},
                                      {.emit_unpopulated = true, .use_proto_names = true},
                                      {.enums_as_ints = true, .strict_utf8 = true}};
  for (const auto& m : messages) {
    for (const ProtoJsonOptions& o : options) {
      auto walked = ToProtoJson(*m, o);
      auto transcoded = ToProtoJsonByTranscoder(*m, o);
      ASSERT_TRUE(walked.ok() && transcoded.ok()) << m->ShortDebugString();
      EXPECT_EQ(*walked, *transcoded) << m->ShortDebugString();
    }
  }
}

TEST(Secrets, MaskedInEveryPrintedForm) {
  lift_system::GetLiftSystemIdResp r;
  r.set_id(lift_system::WANGLONG);
  r.mutable_config()->set_wl_app_secret("s3cr3t");
  r.mutable_config()->set_wl_url("https://lift");
  lift_system::WanglongConfig w;
  w.set_sign("sig");
  w.set_token("tok");
  w.set_app_secret("sec");
  w.set_appid("app");
  arm_control::ArmTele tele;
  tele.mutable_req_header()->mutable_token()->set_uuid(std::string(16, '\x07'));
  tele.mutable_req_header()->set_count(2);

  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {ShortText(r), R"(id: WANGLONG config { wl_app_secret: "***" wl_url: "https://lift" })"},
      {*ToProtoJson(r), R"({"id":"WANGLONG","config":{"wlAppSecret":"***","wlUrl":"https://lift"}})"},
      {*ToPlainJson(r), R"({"id":1,"config":{"wl_app_secret":"***","wl_url":"https://lift"}})"},
      {ShortText(w), R"(sign: "***" app_secret: "***" token: "***" appid: "app")"},
      {*ToProtoJson(w), R"({"sign":"***","appSecret":"***","token":"***","appid":"app"})"},
      {ShortText(tele), R"(req_header { count: 2 token: "***" })"},
      {*ToProtoJson(tele), R"({"reqHeader":{"count":"2","token":"***"}})"},
      {*ToPlainJson(tele), R"({"req_header":{"count":2,"token":"***"}})"},
      // A writer of a data file may keep the values.
      {*ToProtoJson(r, {.mask_secrets = false}),
       R"({"id":"WANGLONG","config":{"wlAppSecret":"s3cr3t","wlUrl":"https://lift"}})"},
      {*ToPlainJson(w, {.mask_secrets = false}), R"({"sign":"sig","app_secret":"sec","token":"tok","appid":"app"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  lift_system::OperateDoorReq door;
  door.set_lift_device_id("dev-1");
  EXPECT_EQ(ShortText(door), R"(lift_device_id: "dev-1")");
  RegisterSecretField("lift_system.OperateDoorReq.lift_device_id");
  EXPECT_EQ(ShortText(door), R"(lift_device_id: "***")");
  EXPECT_EQ(*ToProtoJson(door), R"({"liftDeviceId":"***"})");
}

}  // namespace
}  // namespace tallowin
