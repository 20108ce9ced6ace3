// The robot commands and the robots listing through the built binary,
// against fakes of the tunnel gateway, the robot's services and the robot
// API server on a TLS server of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

#include "robot-libs/protobuf/text.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/robot_api_server_fake.h"
#include "tools/platform/fakes/robot_gateway_fake.h"

namespace tallowin::testing {
namespace {

using platform::fakes::RecordedCall;

// One TLS server carries all four fakes, so a command that called the wrong service would still be
// answered and recorded, and the assertions on the logs would show it.
class RobotCommands : public ::testing::Test {
 protected:
  // The server starts before the deployment is written, since the file holds its address;
  // registration has to come before the start.
  void SetUp() override {
    server.Register(&proxy);
    server.Register(&ping);
    server.Register(&api);
    server.Register(&tunnel);
    server.Start();
    sb.WriteDeployment(Sandbox::DeploymentFor(server.target(), TestPki().ca_cert_path));
    sb.WriteEnvYaml("TESTING");
    sb.env["TZ"] = "UTC";
  }

  // Calls come grouped by fake and not in the order they arrived, so the result is good for
  // counting but not for checking a sequence. The loop goes over pointers, which keeps it from
  // copying the logs.
  std::vector<RecordedCall> AllCalls() {
    std::vector<RecordedCall> all;
    for (auto* log : {&proxy.log(), &ping.log(), &api.log(), &tunnel.log()}) {
      auto calls = log->Calls();
      all.insert(all.end(), calls.begin(), calls.end());
    }
    return all;
  }

  // The services outlive the server that serves them.
  platform::fakes::RobotProxyFake proxy;
  platform::fakes::RobotPingFake ping;
  platform::fakes::RobotApiServerFake api;
  platform::fakes::RobotTunnelFake tunnel;
  TestGrpcServer server{true, &TestPki()};
  Sandbox sb;
};

TEST_F(RobotCommands, BridgeQueriesCarryTheRobotAndPrintTheReplyWhole) {
  struct Case {
    std::string command, method, out;
  } cases[] = {
      {"get-current-map", "/rosproxy.RobotProxy/GetCurMap", R"(MapInfo { map_id: 3 map_id_str: "floor-3" })"},
      {"cancel-all-tasks", "/rosproxy.RobotProxy/CancelAllTask", R"(taskIdInfo { task_id: "task-17" map_id: 3 })"},
      {"get-built-map", "/rosproxy.RobotProxy/GetBuildMap", ""},
      {"get-current-path", "/rosproxy.RobotProxy/GetCurPath", R"(taskDesc { id: "task-17" name: "lobby" })"},
      // The lift service's app secret never shows.
      {"get-lift-config", "/rosproxy.RobotProxy/GetLiftConfig",
       R"(id: WANGLONG config { wl_app_secret: "***" wl_url: "https://lift.invalid" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The identifier contains a blank on purpose: it is printable ASCII and has to reach the
    // metadata unchanged.
    ToolResult r = sb.Run({"robot", c.command, "-r", "Robot 7", "--tunnel-id", "t-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = c.out;
    // An empty expected text marks the row whose reply holds floats. Its text is computed with
    // ShortText from the same values, so the test does not depend on how 0.05f is printed.
    if (c.out.empty()) {
      // The built map's floats: whatever the one-line form makes of them.
      rosproxy::GetBuildMapResp built;
      built.mutable_map()->set_map("P2 2 2 255 0 255 255 0");
      built.mutable_map()->set_resolution(0.05f);
      built.mutable_map()->add_origin(-1.5);
      built.mutable_map()->add_origin(2.25);
      want = ShortText(built);
      // Guards the computed text itself: if ShortText dropped the origin, comparing the output
      // with it would prove little.
      EXPECT_NE(want.find("origin: -1.5 origin: 2.25"), std::string::npos) << want;
    }
    EXPECT_EQ(r.out, want + "\n");
    EXPECT_EQ(r.out.find("lift-app-secret"), std::string::npos);
    ASSERT_FALSE(proxy.log().Calls().empty());
    RecordedCall call = proxy.log().Calls().back();
    EXPECT_EQ(call.method, c.method);
    // Comparing the whole multimap also rules out extra keys and a key sent twice.
    EXPECT_EQ(call.metadata, (std::multimap<std::string, std::string>{{"hostname", "Robot 7"}, {"tunnel", "t-1"}}));
  }
}

TEST_F(RobotCommands, TunnelKeyOnlyWhenATunnelIsGiven) {
  // An empty -t must behave like no flag at all: the tunnel key is left out, not sent with an
  // empty value.
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"-t", ""}}) {
    std::vector<std::string> args = {"robot", "-r", "r1", "get-current-map"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolResult r = sb.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    RecordedCall call = proxy.log().Calls().back();
    EXPECT_EQ(call.metadata, (std::multimap<std::string, std::string>{{"hostname", "r1"}}));
  }
}

// The robot's identifier travels in the request here, and neither -r nor -t may turn into call
// metadata.
TEST_F(RobotCommands, RobotInfoAsksTheApiServerWithoutRobotMetadata) {
  api.AddRobot("robot-7", "Seven");
  ToolResult r = sb.Run({"robot", "get-robot-info", "-r", "robot-7", "-t", "t-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "robotInfos { RobotId: \"robot-7\" Name: \"Seven\" }\n");
  auto calls = api.log().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request, "robotIds: \"robot-7\"");
  EXPECT_TRUE(calls[0].metadata.empty());
}

TEST_F(RobotCommands, EmptyReplyPrintsAnEmptyLine) {
  // Replaces all the prepared replies with empty ones. An empty message has an empty text form, so
  // just the line break is left, and the command still succeeds.
  proxy.SetReplies({});
  ToolResult r = sb.Run({"robot", "get-current-map", "-r", "r1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n");
}

TEST_F(RobotCommands, FailuresEndAbnormallyBeforeOrAfterTheCall) {
  proxy.log().SetFault("/rosproxy.RobotProxy/GetCurPath", {grpc::StatusCode::NOT_FOUND, "robot r1 is not connected"});
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
    bool called;
  } cases[] = {
      {{"robot", "get-current-path", "-r", "r1"}, "rpc error: code = NotFound desc = robot r1 is not connected", true},
      // Identifiers that gRPC could not send are refused before any call.
      {{"robot", "get-current-map", "-r", "r1\nx"},
       "call metadata hostname: the value must be printable ASCII without line breaks (byte 0x0a)",
       false},
      {{"robot", "ping", "-r", "r1", "-t", "t\r"},
       "call metadata tunnel: the value must be printable ASCII without line breaks (byte 0x0d)",
       false},
      {{"robot", "get-current-map"}, "Error: required flag(s) \"robot-id\" not set", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Counted over all four fakes, so a refused command is caught even if it calls a service other
    // than the expected one.
    size_t before = AllCalls().size();
    ToolResult r = sb.Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("robotInfos"), std::string::npos);
    // The first line alone is compared, so anything printed after the error is left open; the full
    // text appears if the check fails.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << r.err;
    EXPECT_EQ(AllCalls().size(), before + (c.called ? 1 : 0));
  }
}

TEST_F(RobotCommands, PingLogsSuccessOrFailureAndEndsNormally) {
  // The duration and the source line vary from run to run, so they are matched by shape. The units
  // are alternatives and not a character class because µ takes more than one byte in UTF-8.
  std::regex success(R"(\[INFO\] ping success, time cost: [0-9.]+(ns|µs|ms|s) cmd/robot/robot\.cc:\d+\n$)");
  ToolResult r = sb.Run({"robot", "ping", "-r", "r1", "-t", "t-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_search(r.err, success)) << r.err;
  RecordedCall call = ping.log().Calls().back();
  EXPECT_EQ(call.request, "data: \"hello\"");
  EXPECT_EQ(call.metadata, (std::multimap<std::string, std::string>{{"hostname", "r1"}, {"tunnel", "t-1"}}));

  // One letter short of the "hello" that was sent, so the ping counts as failed. The command still
  // ends with status 0, and the log line is the sole sign of the failure.
  ping.SetReply("hell");
  r = sb.Run({"robot", "ping", "-r", "r1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[INFO] ping failed, time cost: "), std::string::npos) << r.err;
}

// A listing with every shape of address and name the gateway can hand out.
robot_tunnel::ListRobotsResponse Listing() {
  // The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
  auto id = [](const char* text) { return FromUUID(*UUID::Parse(text)); };
  // Builds the raw network bytes one at a time, since an address may contain zero bytes, where a C
  // string would end.
  auto ip = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
  };
  robot_tunnel::ListRobotsResponse l;
  auto* a = l.add_robots();
  *a->mutable_id() = id("0a000000-0000-4000-8000-000000000001");
  auto* t1 = a->add_tunnels();
  *t1->mutable_id() = id("0b000000-0000-4000-8000-000000000001");
  t1->mutable_peer()->mutable_address()->mutable_v4()->set_ip(ip({10, 0, 0, 7}));
  t1->mutable_peer()->set_port(4022);
  // 1700000000 is 2023-11-14 22:13:20 UTC. The half second added below must print as .5 without
  // trailing zeros, while the single nanosecond of the last send needs all nine digits.
  t1->mutable_createat()->set_seconds(1700000000);
  t1->mutable_createat()->set_nanos(500000000);
  t1->mutable_lastrecv()->set_seconds(1700000100);
  t1->mutable_lastsend()->set_seconds(1700000200);
  t1->mutable_lastsend()->set_nanos(1);
  auto* svc = t1->add_services();
  svc->set_name("robot_pty.PtyService");
  svc->set_version("20240129212000");
  auto* m = svc->add_methods();
  m->set_name("/robot_pty.PtyService/ListSessions");
  m->set_input("google.protobuf.Empty");
  m->set_output("robot_pty.ListSessionsResponse");
  auto* st = svc->add_streams();
  st->set_name("/robot_pty.PtyService/AttachSession");
  st->set_serverstreams(true);
  st->set_clientstreams(true);
  st->set_input("robot_pty.PtyMsg");
  st->set_output("robot_pty.PtyMsg");
  // Neither a version nor methods: the version prints as "Ver=", and --print-methods adds just the
  // blank line that closes a service.
  auto* bare = t1->add_services();
  bare->set_name("robot_ping.RobotPingService");
  auto* t2 = a->add_tunnels();
  *t2->mutable_id() = id("0b000000-0000-4000-8000-000000000002");
  // A link-local address with a zone, expected as [fe80::1%eth0]:22. This tunnel has no times, so
  // all three print as the epoch.
  t2->mutable_peer()->mutable_address()->mutable_v6()->set_ip(
      ip({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  t2->mutable_peer()->mutable_address()->mutable_v6()->set_zone("eth0");
  t2->mutable_peer()->set_port(22);
  // Known to the API server only in upper case: no name.
  auto* b = l.add_robots();
  *b->mutable_id() = id("0a000000-0000-4000-8000-00000000000b");
  auto* t3 = b->add_tunnels();
  *t3->mutable_id() = id("0b000000-0000-4000-8000-000000000003");
  t3->mutable_peer()->mutable_address()->mutable_v6()->set_ip(
      ip({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 2}));
  t3->mutable_peer()->set_port(9);
  auto* t4 = b->add_tunnels();  // no peer at all
  *t4->mutable_id() = id("0b000000-0000-4000-8000-000000000004");
  return l;
}

TEST_F(RobotCommands, RobotsListingColumns) {
  tunnel.SetListing(Listing());
  api.AddRobot("0a000000-0000-4000-8000-000000000001", "lobby-bot");
  api.AddRobot("0A000000-0000-4000-8000-00000000000B", "upper");
  const std::string robotA = "Robot[lobby-bot][0a000000-0000-4000-8000-000000000001]:\n";
  const std::string robotB = "Robot[][0a000000-0000-4000-8000-00000000000b]:\n";
  const std::string tunnels1 =
      "\tTunnel[0b000000-0000-4000-8000-000000000001] 10.0.0.7:4022 [Create: 2023-11-14 22:13:20.5 +0000 UTC "
      "R@2023-11-14 22:15:00 +0000 UTC,W@2023-11-14 22:16:40.000000001 +0000 UTC]:\n";
  const std::string services = "\t\tService robot_pty.PtyService (Ver=20240129212000):\n";
  // The service part of a method's full name is cut out, which leaves both slashes:
  // "/robot_pty.PtyService/ListSessions" becomes "//ListSessions". [S] marks a streaming side.
  const std::string methods =
      "\t\t\t//ListSessions(google.protobuf.Empty) robot_pty.ListSessionsResponse\n"
      "\t\t\t//AttachSession(robot_pty.PtyMsg[S]) robot_pty.PtyMsg[S]\n\n";
  const std::string bare = "\t\tService robot_ping.RobotPingService (Ver=):\n";
  const std::string epoch = "1970-01-01 00:00:00 +0000 UTC";
  const std::string tunnel2 = "\tTunnel[0b000000-0000-4000-8000-000000000002] [fe80::1%eth0]:22 [Create: " + epoch +
                              " R@" + epoch + ",W@" + epoch + "]:\n";
  const std::string rest = "\tTunnel[0b000000-0000-4000-8000-000000000003] 192.168.1.2:9 [Create: " + epoch + " R@" +
                           epoch + ",W@" + epoch + "]:\n" +
                           "\tTunnel[0b000000-0000-4000-8000-000000000004] :0 [Create: " + epoch + " R@" + epoch +
                           ",W@" + epoch + "]:\n";
  // The last row gives both flags: --simple wins and no tunnels are printed, so there is nowhere
  // for methods to appear.
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {{}, robotA + tunnels1 + services + bare + tunnel2 + robotB + rest},
      {{"--print-methods"}, robotA + tunnels1 + services + methods + bare + "\n" + tunnel2 + robotB + rest},
      {{"--simple", "--print-methods"}, robotA + robotB},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"robots"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ToolResult r = sb.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The API server is asked once for every robot; the gateway without metadata.
  EXPECT_EQ(api.log().Calls().back().request, "");
  EXPECT_TRUE(tunnel.log().Calls().back().metadata.empty());

  // Local time with the zone's offset and abbreviation.
  sb.env["TZ"] = "CST-8";
  // "CST-8" is a POSIX zone called CST, eight hours ahead of UTC, so 22:13:20.5 moves to
  // 06:13:20.5 on the next day.
  ToolResult r = sb.Run({"robots"});
  EXPECT_NE(r.out.find("[Create: 2023-11-15 06:13:20.5 +0800 CST R@"), std::string::npos) << r.out;
}

TEST_F(RobotCommands, RobotsWithoutRobotsOrWithABadIdentifier) {
  ToolResult r = sb.Run({"robots"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  auto listing = Listing();
  // A UUID has 16 bytes, so 15 cannot be converted. The robot before it is printed without a name
  // because this test adds none to the API server.
  listing.mutable_robots(1)->mutable_id()->set_uuid(std::string(15, 'x'));
  tunnel.SetListing(listing);
  r = sb.Run({"robots", "--simple"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Robot[][0a000000-0000-4000-8000-000000000001]:\n");  // what came before stays
  EXPECT_EQ(r.err, "invalid UUID (got 15 bytes)\n");

  // A tunnel identifier that does not convert: the lines before it stay,
  // the tunnel's own is not begun.
  listing = Listing();
  // This is the second tunnel of the second robot, so that robot's heading and its first tunnel
  // must already be out when the listing stops.
  listing.mutable_robots(1)->mutable_tunnels(1)->mutable_id()->clear_uuid();
  tunnel.SetListing(listing);
  r = sb.Run({"robots"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.substr(r.out.rfind("Robot[")),
            "Robot[][0a000000-0000-4000-8000-00000000000b]:\n\tTunnel[0b000000-0000-4000-8000-000000000003] "
            "192.168.1.2:9 [Create: 1970-01-01 00:00:00 +0000 UTC R@1970-01-01 00:00:00 +0000 UTC,W@1970-01-01 "
            "00:00:00 +0000 UTC]:\n");
  EXPECT_EQ(r.err, "invalid UUID (got 0 bytes)\n");

  // A time past the C library's calendar is written in UTC.
  listing = Listing();
  // The year, 292277026596, does not fit the int that struct tm keeps it in. Each time is
  // converted separately, so the receive time on the same line still shows in CST.
  listing.mutable_robots(1)->mutable_tunnels(1)->mutable_createat()->set_seconds(INT64_MAX);
  tunnel.SetListing(listing);
  sb.env["TZ"] = "CST-8";
  r = sb.Run({"robots"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[Create: 292277026596-12-04 15:30:07 +0000 UTC R@1970-01-01 08:00:00 +0800 CST,"),
            std::string::npos)
      << r.out;

  // The whole of standard error is compared, so the status text must stand alone, without a log
  // prefix or usage text.
  tunnel.log().SetFault("/robot_tunnel.RobotService/ListRobots", {grpc::StatusCode::UNAVAILABLE, "gateway down"});
  r = sb.Run({"robots"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = Unavailable desc = gateway down\n");
}

}  // namespace
}  // namespace tallowin::testing
