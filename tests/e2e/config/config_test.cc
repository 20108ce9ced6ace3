// The config command group through the built binary, against the platform's
// configuration service, robot API server and the robots' configuration
// agents on one TLS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/config_manage_fake.h"
#include "tools/platform/fakes/robot_api_server_fake.h"
#include "tools/platform/fakes/robot_config_manage_fake.h"

namespace tallowin::testing {
namespace {

using platform::fakes::ConfigManageFake;
namespace cm = ::config_manage;

// SetUp makes alpha and beta known to the robot API server by name.
const char kAlpha[] = "11111111-1111-4111-8111-111111111111";
const char kBeta[] = "22222222-2222-4222-8222-222222222222";
const char kStranger[] = "33333333-3333-4333-8333-333333333333";  // unknown to the robot API server
// Identifiers the configuration fake gives out, in order.
const char kId1[] = "c04f1900-0000-4000-8000-000000000001";
const char kId2[] = "c04f1900-0000-4000-8000-000000000002";
// 1766300000 seconds are 20443 days and 24800 seconds; 24800 seconds are 6 h 53 min 20 s, which
// gives the text below in UTC.
const int64_t kClock = 1766300000;
const char kClockText[] = "2025-12-21 06:53:20";
// Says that the database is updated and that the config trigger command passes the update on to
// the robots. kRemoved says the same after "remove success".
const char kUpdated[] = "数据库已更新，使用 config trigger 指令触发更新到机器人";
const char kRemoved[] = "remove success，数据库已更新，使用 config trigger 指令触发更新到机器人";

// Raw gives the bytes a request carries, Id the message and Text the readable form. They use the
// parsed result without a check, so they are for valid identifiers; a test that needs a bad one
// sets the bytes itself.
std::string Raw(const char* text) { return UUID::Parse(text)->Raw(); }
utils::UUID Id(const char* text) { return FromUUID(*UUID::Parse(text)); }
std::string Text(const utils::UUID& id) { return ToUUID(&id)->String(); }

// Runs the built tool against three fakes that share one TLS server. The usual path is Run or
// Expect for the output, then the fakes' logs for what was sent. The logs grow through a test, so
// a check for "no call" compares counts or comes before the first call.
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TestGrpcServer>(true, &TestPki());
    // gRPC takes services before the server starts, so the three are registered first, and the
    // deployment is written from the target of the running server.
    server_->Register(&config_);
    server_->Register(&agents_);
    server_->Register(&api_);
    server_->Start();
    sb_.WriteDeployment(Sandbox::DeploymentFor(server_->target(), TestPki().ca_cert_path));
    sb_.WriteEnvYaml("TESTING");
    // Times are printed in local time, so the zone is fixed to make kClockText right on any
    // machine.
    sb_.env["TZ"] = "UTC";
    config_.SetClock(kClock);
    // Clears the fake's list first, so that alpha and beta are the robots it knows.
    api_.SetRobots({});
    api_.AddRobot(kAlpha, "alpha");
    api_.AddRobot(kBeta, "beta");
  }

  ToolResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> full{"config"};
    full.insert(full.end(), args.begin(), args.end());
    return sb_.Run(full);
  }
  // Runs and expects success with exactly this output.
  void Expect(const std::vector<std::string>& args, const std::string& out) {
    // The failure message reads args[1], so args needs at least two entries. A mismatch is
    // recorded and the test goes on.
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out) << args[0] << " " << args[1];
  }
  std::string File(const std::string& name, const std::string& content) {
    std::string path = sb_.dir + "/" + name;
    // Binary mode and a string's own length keep the bytes exact, including a zero byte in the
    // middle.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The robot identifiers that each name lookup asked for.
  std::vector<std::string> Lookups() {
    // Takes every call on the robot API server's log since the test began, so callers compare
    // sizes or look at the first entry.
    std::vector<std::string> out;
    for (const auto& c : api_.log().Calls()) out.push_back(c.request);
    return out;
  }

  std::unique_ptr<TestGrpcServer> server_;
  ConfigManageFake config_;
  platform::fakes::RobotConfigManageFake agents_;
  platform::fakes::RobotApiServerFake api_;
  Sandbox sb_;
};

TEST_F(ConfigCommands, FilesFromCreateToDelete) {
  std::string tmpl = File("robot.tmpl", "speed: {{ speed }}\n");
  Expect({"file", "create", "-n", "robot.yaml", "-d", "navigation", "-p", tmpl},
         std::string("FileId:  ") + kId1 + "\n");
  // The log gives back typed requests, which shows what the tool sent and not just what it
  // printed.
  auto created = config_.log().Requests<cm::CreateConfigFileRequest>("CreateConfigFile");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].filename(), "robot.yaml");
  EXPECT_EQ(created[0].description(), "navigation");
  EXPECT_EQ(created[0].template_(), "speed: {{ speed }}\n");

  // A name wider than its column pushes the row out; nothing is cut.
  Expect({"file", "create", "-n", "配置-a-very-long-file-name.yaml", "-d", "", "-p", tmpl},
         std::string("FileId:  ") + kId2 + "\n");
  // The rule keeps its 75 dashes even when a row is wider than the table.
  const std::string rule(75, '-');
  Expect({"file", "list"},
         rule + "\n" +
             "| File_Name            | File_Id                              | Description          \n"
             "| robot.yaml           | c04f1900-0000-4000-8000-000000000001 | navigation           \n"
             "| 配置-a-very-long-file-name.yaml | c04f1900-0000-4000-8000-000000000002 |                      \n" +
             rule + "\n");

  Expect({"file", "get", "-f", kId1}, std::string("FileId:  ") + kId1 + "\nFileName:  robot.yaml\n" +
                                          "Description:  navigation\nModifyAt:  " + kClockText + "\n" +
                                          "``` robot.yaml\nspeed: {{ speed }}\n```\n");

  // Only the identifier: every other part goes out empty.
  Expect({"file", "update", "--fileid", kId1}, "update success\n");
  auto updated = config_.log().Requests<cm::UpdateConfigFileRequest>("UpdateConfigFile");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(Text(updated[0].file().fileid()), kId1);
  EXPECT_EQ(updated[0].file().filename(), "");
  EXPECT_EQ(updated[0].file().description(), "");
  EXPECT_EQ(updated[0].file().template_(), "");
  // The tool leaves the time to the service, which stamps the file with its own clock; the next
  // listing shows it.
  EXPECT_FALSE(updated[0].file().has_modifyat());
  // A template without a final line break: the closing fence follows it.
  Expect({"file", "get", "-f", kId1},
         std::string("FileId:  ") + kId1 + "\nFileName:  \nDescription:  \nModifyAt:  " + kClockText + "\n``` \n```\n");

  // A list flag takes commas and repeats; one call names them all.
  Expect({"file", "del", "-f", std::string(kId2) + "," + kId1, "--filesId", kId1}, "delete file success\n");
  auto deleted = config_.log().Requests<cm::DelConfigFileRequest>("DelConfigFile");
  ASSERT_EQ(deleted.size(), 1u);
  // The comma list gives two identifiers and the second flag one more. The order is kept and the
  // repeated kId1 is sent twice.
  ASSERT_EQ(deleted[0].fileid_size(), 3);
  EXPECT_EQ(Text(deleted[0].fileid(0)), kId2);
  EXPECT_EQ(Text(deleted[0].fileid(2)), kId1);

  // No configuration call carries metadata.
  for (const auto& c : config_.log().Calls()) EXPECT_TRUE(c.metadata.empty()) << c.method;
}

// A time whose year does not fit the C library's breakdown is shown as its
// count of seconds (it used to be laid out from an unfilled time).
TEST_F(ConfigCommands, FarOutTimeIsShownAsSeconds) {
  // The largest 64-bit count of seconds lies some 292 billion years ahead, more than the int that
  // holds a year in struct tm can take.
  config_.SetClock(INT64_MAX);
  std::string tmpl = File("robot.tmpl", "x\n");
  Expect({"file", "create", "-n", "robot.yaml", "-d", "", "-p", tmpl}, std::string("FileId:  ") + kId1 + "\n");
  Expect({"file", "get", "-f", kId1}, std::string("FileId:  ") + kId1 +
                                          "\nFileName:  robot.yaml\nDescription:  \nModifyAt:  9223372036854775807\n"
                                          "``` robot.yaml\nx\n```\n");
}

TEST_F(ConfigCommands, LabelsKeepIntegersExact) {
  // 12345678901234567890 is above the signed 64-bit limit of about 9.22e18 and below the unsigned
  // one of about 1.84e19. A signed integer would overflow and a double would round the last
  // digits, so the test pins both the sent and the shown form.
  std::string value = File("floor.yaml", "floor: 3\nbig: 12345678901234567890\nrate: 1000000\nspeed: 0.00001\n");
  Expect({"label", "create", "-n", "floor-3", "-p", value},
         std::string("labelId:  ") + kId1 + "\nlabelName:  floor-3\nVersion:  v1\n");
  auto created = config_.log().Requests<cm::CreateLabelValueRequest>("CreateLabelValue");
  ASSERT_EQ(created.size(), 1u);
  // The keys go out sorted, "big" before "floor", though the file has them the other way round.
  // 0.00001 is sent as it was typed.
  EXPECT_EQ(created[0].value(), R"({"big":12345678901234567890,"floor":3,"rate":1000000,"speed":0.00001})");

  // A label without robots: the header only, and no name lookup.
  const std::string head = std::string("LabelId:  ") + kId1 +
                           "\nLabelName:  floor-3\nVersion:  v1\nModifyAt:  " + kClockText +
                           "\n  robot_name           | robot_id                             \n";
  // Shown as YAML, the same number takes its short form 1e-05, while 1000000 stays a plain
  // integer.
  const std::string yaml = "```\nbig: 12345678901234567890\nfloor: 3\nrate: 1000000\nspeed: 1e-05\n```\n";
  Expect({"label", "get", "-l", kId1}, head + yaml);
  EXPECT_TRUE(Lookups().empty());

  Expect({"binding", "associate", "--labelsId", kId1, "-r", std::string(kAlpha) + "," + kStranger},
         std::string(kUpdated) + "\n");
  auto bound = config_.log().Requests<cm::BindRobotLabelRequest>("BindRobotLabel");
  ASSERT_EQ(bound.size(), 1u);
  ASSERT_EQ(bound[0].robotid_size(), 2);
  EXPECT_EQ(Text(bound[0].robotid(1)), kStranger);
  EXPECT_EQ(Text(bound[0].labelid(0)), kId1);

  // The robot the API server does not know has no row.
  Expect({"label", "get", "-l", kId1}, head + "  alpha                | " + kAlpha + " \n" + yaml);
  // Both bound robots are asked for in one lookup, and the unknown one is part of the request. It
  // drops out of the table because no name comes back.
  ASSERT_EQ(Lookups().size(), 1u);
  EXPECT_EQ(Lookups()[0], std::string("robotIds: \"") + kAlpha + "\" robotIds: \"" + kStranger + "\"");

  const std::string rule(75, '-');
  Expect({"label", "list"},
         rule + "\n| Label_Name           | Label_Id                             | Version              \n" +
             "| floor-3              | " + kId1 + " | v1                   \n" + rule + "\n");

  // Only the identifier: empty name and value; the reply's label is shown.
  Expect({"label", "update", "-l", kId1},
         std::string("LabelId:  ") + kId1 + "\nLabelName:  \nVersion:  v2\nModifyAt:  " + kClockText +
             "\n  robot_name           | robot_id                             \n  alpha                | " + kAlpha +
             " \n" + kUpdated + "\n");
  // The bindings survive an update: alpha is still in the output above although the request
  // carried no robots.
  auto updated = config_.log().Requests<cm::UpdateLabelValueRequest>("UpdateLabelValue");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].labelname(), "");
  EXPECT_EQ(updated[0].value(), "");

  // This command spells the flag --labelsid where associate has --labelsId; RefusedBeforeAnyCall
  // checks that neither takes the other's spelling.
  Expect({"binding", "disassociate", "--labelsid", kId1, "-r", kStranger}, std::string(kRemoved) + "\n");
  Expect({"label", "del", "-l", kId1}, "delete label success\n");
  EXPECT_TRUE(config_.Labels().empty());
}

TEST_F(ConfigCommands, RobotValues) {
  // The quotes matter: without them 007 could be read as a number. It has to stay a string in the
  // JSON and be quoted again when it is shown.
  std::string value = File("alpha.yaml", "max_speed: 0.5\nname: \"007\"\n");
  Expect({"robot-value", "create", "-r", kAlpha, "-p", value}, std::string("robotId:  ") + kAlpha + "\nVersion:  v1\n");
  EXPECT_EQ(config_.log().Requests<cm::CreateRobotValueRequest>("CreateRobotValue")[0].value(),
            R"({"max_speed":0.5,"name":"007"})");

  cm::LabelValueContent label;
  *label.mutable_labelid() = Id(kBeta);
  label.set_labelname("floor-3");
  label.set_value("{}");
  *label.add_robotid() = Id(kAlpha);
  config_.PutLabel(label);
  // A copy of the good label, still bound to alpha, so both come back for the same robot. Its
  // 3-byte identifier must cost one message line and must not stop the row after it.
  cm::LabelValueContent broken = label;  // an identifier that does not convert
  broken.mutable_labelid()->set_uuid("abc");
  broken.set_labelname("broken");
  config_.PutLabel(broken);

  // Shared by get and update, which open with the same lines.
  const std::string lines =
      std::string("RobotName:  alpha\nRobotId:  ") + kAlpha + "\nVersion:  v1\nModifyAt:  " + kClockText + "\n";
  Expect({"robot-value", "get", "-r", kAlpha},
         lines + "``` alpha\nmax_speed: 0.5\nname: \"007\"\n```\nBind Labels: \n" +
             "  label_name           | label_id                             \n" +
             "change id error invalid UUID (got 3 bytes)\n" +  // "broken" sorts first
             "  floor-3              | " + kBeta + " \n");

  // Cutting at "Version" keeps the RobotName and RobotId lines; the rest is written out because
  // the version moves from v1 to v2.
  Expect({"robot-value", "update", "-r", kAlpha, "-p", ""}, lines.substr(0, lines.find("Version")) +
                                                                "Version:  v2\nModifyAt:  " + kClockText +
                                                                "\nValue: \n\n" + kUpdated + "\n");
  EXPECT_EQ(config_.log().Requests<cm::UpdateRobotValueRequest>("UpdateRobotValue")[0].value(), "");

  // A robot unknown to the API server: no name lines, an unnamed block; the
  // failed binding lookup is reported and the command still succeeds.
  cm::RobotValueContent stranger;
  *stranger.mutable_robotid() = Id(kStranger);
  // YAML 1.1 reads a bare n as a boolean, so the key is shown in quotes.
  stranger.set_value(R"({"n":1})");
  stranger.set_version("v9");
  // No modification time is set on this value, and the tool prints that as second 0, the start of
  // 1970.
  config_.PutRobotValue(stranger);
  // The fault is on the label lookup alone, so the robot's own value is still fetched and printed
  // first.
  config_.log().SetFault("GetConfigs", {grpc::StatusCode::UNAVAILABLE, "labels are away"});
  Expect({"robot-value", "get", "-r", kStranger},
         std::string("Version:  v9\nModifyAt:  1970-01-01 00:00:00\n``` \n\"n\": 1\n```\n") +
             "bind label get error rpc error: code = Unavailable desc = labels are away\n");

  const std::string rule(60, '-');
  // The stranger's value is stored too, but without a name from the API server it gets no row.
  Expect({"robot-value", "list"}, rule + "\n  robot_name           | robot_id                             \n" +
                                      "  alpha                | " + kAlpha + " \n" + rule + "\n");
  Expect({"robot-value", "del", "-r", std::string(kAlpha) + "," + kStranger}, "delete robot value success\n");
  // The comma list becomes one request with both robots, known by name or not.
  EXPECT_EQ(config_.log().Requests<cm::DelRobotValueRequest>("DelRobotValue")[0].robotid_size(), 2);

  // Nothing left: the rules around the header, and no lookup.
  size_t lookups = Lookups().size();
  Expect({"robot-value", "list"},
         rule + "\n  robot_name           | robot_id                             \n" + rule + "\n");
  EXPECT_EQ(Lookups().size(), lookups);
}

TEST_F(ConfigCommands, StoredValuesThatAreNotJson) {
  cm::LabelValueContent label;
  *label.mutable_labelid() = Id(kId1);
  label.set_labelname("bad");
  // Put into the fake directly, because the create command turns its file into JSON before
  // sending. The leading n starts like null and the o breaks it, hence column 2 in the message.
  label.set_value("not json");
  config_.PutLabel(label);
  cm::RobotValueContent value;
  *value.mutable_robotid() = Id(kBeta);
  value.set_value("");
  config_.PutRobotValue(value);

  ToolResult r = Run({"label", "get", "-l", kId1});
  // A value that can't be shown is no failure of the command: the other lines are printed and the
  // status is 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nValue change fail:  parse error at line 1, column 2: syntax error"), std::string::npos)
      << r.out;
  // The conversion comes before the opening fence, so a failure leaves no half-open block.
  EXPECT_EQ(r.out.find("```"), std::string::npos) << r.out;

  r = Run({"robot-value", "get", "-r", kBeta});
  ASSERT_EQ(r.status, 0) << r.err;
  // This message has one space after the colon where the label command has two, so the two texts
  // can't be shared.
  EXPECT_NE(r.out.find("\nValue change fail: parse error at line 1, column 1: syntax error"), std::string::npos)
      << r.out;
}

TEST_F(ConfigCommands, RenderAndValues) {
  cm::FileContent file;
  *file.mutable_fileid() = Id(kId1);
  file.set_filename("robot.yaml");
  // The template has no final line break, yet the expected output ends with one.
  file.set_template_("speed: {{ speed }}");
  config_.PutFile(file);
  cm::RobotValueContent value;
  *value.mutable_robotid() = Id(kAlpha);
  value.set_value(R"({"speed":0.5})");
  config_.PutRobotValue(value);

  Expect({"render", "file", "-f", kId1, "-r", kAlpha}, "speed: 0.5\n");
  auto req = config_.log().Requests<cm::GetConfigFromRobotRequest>("GetConfigFromRobot");
  ASSERT_EQ(req.size(), 1u);
  // Identifiers travel as raw bytes, so the request is compared with Raw and not with the typed
  // text.
  EXPECT_EQ(req[0].robotid().uuid(), Raw(kAlpha));
  EXPECT_EQ(req[0].fileid().uuid(), Raw(kId1));

  // The file rendering above has left calls in the log; an equal size afterwards shows that this
  // command asks the configuration service nothing. The upper-case identifier comes back in lower
  // case.
  size_t calls = config_.log().Calls().size();
  Expect({"render", "values", "-r", "AAAAAAAA-1111-4111-8111-111111111111"},
         "values of robot aaaaaaaa-1111-4111-8111-111111111111\n");
  EXPECT_EQ(config_.log().Calls().size(), calls);
}

// Every command's help is its short text, then the usage.
TEST_F(ConfigCommands, LongHelpIsTheShortText) {
  struct Case {
    std::vector<std::string> path;
    std::string short_text;
  } cases[] = {
      {{}, "robot config"},
      {{"trigger"}, "trigger robot update"},
      {{"file"}, "config file management"},
      {{"file", "list"}, "list config files"},
      {{"file", "create"}, "create config files"},
      {{"file", "get"}, "get config file template"},
      {{"file", "update"}, "update config files"},
      {{"file", "del"}, "del config files"},
      {{"label"}, "label config"},
      {{"label", "list"}, "list label value"},
      {{"label", "create"}, "create label value"},
      {{"label", "get"}, "get label value"},
      {{"label", "update"}, "update label value"},
      {{"label", "del"}, "del label value"},
      {{"robot-value"}, "Manage robot values"},
      {{"robot-value", "list"}, "list robot value"},
      {{"robot-value", "create"}, "create robot value"},
      {{"robot-value", "get"}, "get robot value"},
      {{"robot-value", "update"}, "update robot value"},
      {{"robot-value", "del"}, "del robot value"},
      {{"binding"}, "binding config"},
      {{"binding", "associate"}, "associate robot to label"},
      {{"binding", "disassociate"}, "disassociate robot from lable"},
      {{"render"}, "render robot"},
      {{"render", "file"}, "render config file of robot"},
      {{"render", "values"}, "render values of robot"},
  };
  // Help has to work without the required flags: "file create --help" gives none of the three that
  // the command needs.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.path;
    args.push_back("--help");
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // If "Usage:" were missing, find would give npos, the whole output would be compared and the
    // check would fail. The text before it must be the short text and one empty line, nothing
    // more.
    EXPECT_EQ(r.out.substr(0, r.out.find("Usage:")), c.short_text + "\n\n") << c.short_text;
  }
}

TEST_F(ConfigCommands, TriggerGoesOnPastAFailedRobot) {
  // The failing robot is in the middle, so the test sees both a success before it and the robot
  // still tried after it.
  agents_.FailRobot(kBeta, grpc::StatusCode::UNAVAILABLE, "robot is offline");
  ToolResult r = Run({"trigger", "-r", std::string(kAlpha) + "," + kBeta, "-r", kStranger});
  // One failure is enough for status 2, even though the other robots were updated. The lines per
  // robot go to standard output and the summary to standard error.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, std::string(kAlpha) + "  update success\n" + kBeta +
                       "  update fail:  rpc error: code = Unavailable desc = robot is offline\n" + kStranger +
                       "  update success\n");
  EXPECT_EQ(r.err, "1 of 3 robots were not told to update\n");
  auto calls = agents_.log().Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The robots are told in the order typed, across the comma list and the repeated flag, so call i
  // belongs to robot i.
  const char* order[] = {kAlpha, kBeta, kStranger};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].method, "/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate");
    // The robot is named in the call's metadata, which is how one server can stand for the agents
    // of several robots.
    EXPECT_EQ(calls[i].Get("hostname"), order[i]);
    EXPECT_FALSE(calls[i].Has("tunnel"));
  }

  // All succeed: the command succeeds; typed upper case, sent canonical.
  r = Run({"trigger", "-r", "11111111-1111-4111-8111-11111111111A"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The log still holds the three robots from before, so the last entry is the one to look at.
  EXPECT_EQ(agents_.Triggered().back(), "11111111-1111-4111-8111-11111111111a");
}

TEST_F(ConfigCommands, RefusedBeforeAnyCall) {
  // Well-formed YAML with the wrong shape: it parses, but a value set needs keys at the top. The
  // next file breaks the syntax itself with an unclosed list.
  std::string list = File("list.yaml", "- a\n- b\n");
  std::string broken = File("broken.yaml", "a: [1\n");
  // A path that is not created, so opening it fails.
  std::string missing = sb_.dir + "/missing.yaml";
  // yaml-cpp's document loader would go round for ever on these.
  std::string comma = File("comma.yaml", ",");
  std::string quoted_comma = File("quoted-comma.yaml", "\"y\",");
  // The length is passed because the string would otherwise end at the zero byte inside the text.
  std::string nul = File("nul.yaml", std::string("a: x\0 y\n", 9));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"label", "create", "-n", "x", "-p", list},
       list + ": yaml: line 1: the top level must be a mapping, not a list"},
      {{"label", "update", "-l", kId1, "-p", broken}, broken + ": yaml: line 2: "},
      {{"robot-value", "create", "-r", kAlpha, "-p", missing}, "open " + missing + ": No such file or directory"},
      {{"file", "create", "-n", "x", "-d", "", "-p", missing}, "open " + missing + ": No such file or directory"},
      {{"label", "create", "-n", "x", "-p", sb_.dir}, "read " + sb_.dir + ": Is a directory"},
      {{"label", "create", "-n", "x", "-p", comma}, comma + ": yaml: line 1, column 1: unexpected \",\""},
      {{"label", "create", "-n", "x", "-p", quoted_comma}, quoted_comma + ": yaml: line 1, column 4: unexpected \",\""},
      {{"robot-value", "create", "-r", kAlpha, "-p", nul},
       nul + ": yaml: the text holds the control character \"\\x00\""},
      {{"file", "get", "-f", "not-a-uuid"}, "invalid UUID"},
      {{"trigger", "-r", std::string(kAlpha) + ",nope," + kBeta}, "invalid UUID"},
      {{"binding", "associate", "-l", "bad", "-r", "worse"}, "invalid UUID"},
      {{"render", "values", "-r", "bad"}, "invalid UUID"},
      {{"binding", "associate", "--labelsid", kId1, "-r", kAlpha}, "Error: unknown flag: --labelsid"},
      {{"binding", "disassociate", "--labelsId", kId1, "-r", kAlpha}, "Error: unknown flag: --labelsId"},
      {{"robot-value", "update", "-r", kAlpha}, "Error: required flag(s) \"robotpath\" not set"},
      {{"file", "create", "-n", "x"}, "Error: required flag(s) \"description\", \"tempath\" not set"},
  };
  // The cases share one server and none of them clears its log, so the two checks at the end of
  // the test cover them all.
  for (const auto& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[0] << " " << c.args[1];
    // Compares just the start, since the usage text or a parser's own words may follow.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  // The UUID message names the bad text; labels are parsed before robots.
  ToolResult r = Run({"binding", "associate", "-l", "bad", "-r", "worse"});
  // Both identifiers are invalid, so the one that is named tells which list was parsed first.
  EXPECT_NE(r.err.find("bad"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("worse"), std::string::npos) << r.err;

  // In the trigger case the first identifier is valid. An empty agents log shows that the whole
  // list is parsed before the first robot is told, so a typing error can't leave the update half
  // done.
  EXPECT_TRUE(config_.log().Calls().empty());
  EXPECT_TRUE(agents_.log().Calls().empty());
}

// A server whose certificate is refused: the tool's error alone, without
// gRPC's own log line about the handshake before it.
TEST_F(ConfigCommands, RefusedCertificateShowsOnlyTheToolsError) {
  TestGrpcServer untrusted(true, &UntrustedPki());
  ConfigManageFake other;
  untrusted.Register(&other);
  untrusted.Start();
  // Replaces the deployment from SetUp: the address is the new server's, while the trusted
  // authority is still the test one, which did not sign this certificate.
  sb_.WriteDeployment(Sandbox::DeploymentFor(untrusted.target(), TestPki().ca_cert_path));
  ToolResult r = Run({"file", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Handshake failed"), std::string::npos) << r.err;
  // The first 31 characters end in the d of "desc". The text after that comes from gRPC and is
  // left open.
  EXPECT_EQ(r.err.substr(0, 31), "rpc error: code = Unavailable d") << r.err;
  // One line break means one line, so no log line stands before or after the error.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(other.log().Calls().empty());
}

TEST_F(ConfigCommands, FailedCallsPrintNothing) {
  // The fault is tied to this method name, so the label calls below are answered as usual.
  config_.log().SetFault("ListConfigFile", {grpc::StatusCode::PERMISSION_DENIED, "not for you"});
  ToolResult r = Run({"file", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rpc error: code = PermissionDenied desc = not for you\n");

  // Nothing was created in this test, so kId2 is unknown to the service.
  r = Run({"label", "get", "-l", kId2});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rpc error: code = NotFound desc = no label with this labelId\n");

  // Identifiers that do not convert are left out of the listings.
  cm::LabelValueContent label;
  // 5 bytes where a UUID has 16. The listing skips such a label in silence and succeeds, unlike
  // "robot-value get", which prints a message in its place.
  label.mutable_labelid()->set_uuid("short");
  label.set_labelname("hidden");
  config_.PutLabel(label);
  r = Run({"label", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("hidden"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tallowin::testing
