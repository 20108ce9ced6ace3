// The `ota` group through the built binary: against the OTA service fake
// over TLS and the installer fake in plaintext, with this machine's robot
// from the stand-in hardware library.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/ota_server_fake.h"
#include "tools/platform/fakes/robot_ota_server_fake.h"

namespace tallowin::testing {
namespace {

using platform::fakes::Fault;
using platform::fakes::OtaServerFake;
using platform::fakes::RecordedCall;
using platform::fakes::RobotOtaServerFake;

// The fixture checks that the library exists under this path and then passes the same path to the
// tool as its library search path, so both uses stay in step.
const std::string kStandInDir = std::string(TALLOWIN_BINARY_DIR) + "/tests/stand-ins/hardware";

// s padded with blanks to width bytes.
std::string P(const std::string& s, size_t width) {
  // Width counts bytes, so P suits ASCII cells: P("ModuleName", 50) adds 40 blanks. Text as long
  // as width or longer comes back whole, and the comparison keeps the unsigned subtraction from
  // wrapping round to a huge count.
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The log line of an info entry written by the ota commands.
bool Logged(const std::string& err, const std::string& message) {
  // The source location must follow the message directly, so the message has to be complete up to
  // its end. Tests that know just the beginning of a message search err themselves instead.
  return err.find("[INFO] " + message + " cmd/ota/ota.cc:") != std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so recorded calls, faults, seeded channels
// and the sandbox environment do not carry over from one test to the next. Within a test they do,
// which the table loops have to allow for.
class OtaTest : public ::testing::Test {
 protected:
  // Services are registered before their server starts, and both servers start before the
  // deployment file is written, because that file holds their addresses.
  void SetUp() override {
    ota_server_.Register(&ota_);
    ota_server_.Start();
    installer_server_.Register(&installer_);
    installer_server_.Start();
    UseInstaller("127.0.0.1:" + std::to_string(installer_server_.port()));
    sb_.WriteEnvYaml("TESTING");
    // The expected tables hold fixed times, so the tool's zone is pinned here; tests about local
    // time override it.
    sb_.env["TZ"] = "UTC";
  }

  // Writes the whole deployment again, so a test can call it after SetUp to replace the installer
  // address. An empty target leaves out the robot section altogether. The target is quoted because
  // YAML would read an address that starts with a bracket, such as [2001:db8::1]:8999, as a list.
  void UseInstaller(const std::string& target) {
    std::string extra = target.empty() ? "" : "robot:\n  ota_installer: \"" + target + "\"\n";
    sb_.WriteDeployment(Sandbox::DeploymentFor(ota_server_.target(), TestPki().ca_cert_path, extra));
  }

  // The arguments are taken by value, so putting "ota" in front changes a copy and a table row
  // keeps its subcommand at index 0.
  ToolResult Ota(std::vector<std::string> args) {
    args.insert(args.begin(), "ota");
    return sb_.Run(args);
  }

  // A channel without module branches, with an empty release.
  void SeedChannel(const std::string& name) {
    ota_server::ChannelInfo ch;
    ch.set_channel_name(name);
    ota_.AddChannel(ch);
    ota_server::GetRobotReleaseResp rel;
    rel.set_channel_name(name);
    ota_.SetRelease(rel);
  }

  // A failed ASSERT leaves just this helper, not the test that called it, so callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE.
  void UseStandInRobot(const std::string& hex) {
    ASSERT_TRUE(std::filesystem::exists(kStandInDir + "/liblumarok-hardware.so.3"))
        << "the stand-in hardware library is not built in " << kStandInDir;
    sb_.env["LD_LIBRARY_PATH"] = kStandInDir;
    sb_.env["LUMAROK_TEST_UUID"] = hex;
  }

  // Packages keep the order of pkgs, which the expected tables depend on. A module left at the
  // default type Body shows no type in the history's JSON, while Embedded shows as 1.
  static ota_server::Module Module(const std::string& name, std::vector<std::pair<std::string, std::string>> pkgs,
                                   ota_server::ModuleType type = ota_server::Body) {
    ota_server::Module m;
    m.set_name(name);
    for (const auto& [n, v] : pkgs) {
      auto* p = m.add_packages();
      p->set_name(n);
      p->set_version(v);
    }
    m.set_type(type);
    return m;
  }

  // Fakes first: they must outlive the servers that serve them.
  OtaServerFake ota_;
  RobotOtaServerFake installer_;
  // The CA certificate that UseInstaller names in the deployment comes from the same TestPki as
  // this server's TLS setup; the two must match for the tool to accept the connection.
  TestGrpcServer ota_server_{true, &TestPki()};
  TestGrpcServer installer_server_{false};
  Sandbox sb_;
};

// The rows run in order against one fake and share its state, so delete-channel comes last. The
// package row also pins how versions are cleaned: "1.0." is sent as "1.0", and "..." loses all its
// dots, which leaves the version field out of the request.
TEST_F(OtaTest, EachCommandSendsItsRequest) {
  SeedChannel("ch");
  ota_.BindRobot("r1", "ch");

  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string request;  // its one-line text form
    std::string logged;   // "" = no success line
  } cases[] = {
      {{"update", "m", "b", "d"}, "UpdatePackage", R"(module_name: "m" branch: "b" default_branch: "d")", ""},
      {{"update", "m", "b", "d", "p1", "1.0.", "p2", "..."},
       "UpdatePackage",
       R"(module_name: "m" packages { name: "p1" version: "1.0" } packages { name: "p2" } branch: "b" default_branch: "d")",
       ""},
      {{"update", "-t", "embedded", "m", "b", "d"},
       "UpdatePackage",
       R"(module_name: "m" branch: "b" default_branch: "d" type: Embedded)",
       ""},
      {{"update", "--module-type", "bs", "m", "b", "d"},
       "UpdatePackage",
       R"(module_name: "m" branch: "b" default_branch: "d" type: Bs)",
       ""},
      {{"update", "-t", "orin", "m", "b", "d"},
       "UpdatePackage",
       R"(module_name: "m" branch: "b" default_branch: "d" type: Orin)",
       ""},
      {{"update", "-t", "rk_3588", "m", "b", "d"},
       "UpdatePackage",
       R"(module_name: "m" branch: "b" default_branch: "d" type: Rk_3588)",
       ""},
      {{"create-channel",
        R"({"default_branch":"main","channel_name":"stable","extra":1,"modules":[{"module":"nav","branch":"b1"},{"branch":"b2","module":"arm"}]})",
        "ignored"},
       "CreateChannel",
       R"(default_branch: "main" channel_name: "stable" module_branch { module_name: "nav" branch: "b1" } module_branch { module_name: "arm" branch: "b2" })",
       "create channel success"},
      {{"bind-robot-channel", "ch", "r1"},
       "RobotChannelAssociation",
       R"(robot_uuid: "r1" channel_name: "ch")",
       "bind robot channel success"},
      {{"get-robot-release", "r1"}, "GetRobotRelease", R"(robot_uuid: "r1")", ""},
      {{"get-robot-upgrade-his", "r1"}, "GetUpgradeHistory", R"(robot_uuid: "r1")", ""},
      {{"unbind-robot-channel", "ch", "r1"},
       "UnbindRobotChannel",
       R"(robot_uuid: "r1" channel_name: "ch")",
       "unbind robot channel success"},
      {{"channel-list", "x", "y"}, "GetChannelList", "", ""},
      {{"create-release", "ch"}, "CreateRelease", "", ""},  // version checked below
      {{"delete-channel", "ch"}, "DelChannel", R"(channel_name: "ch")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // The log grows over the whole loop, so a row is judged by the one call it adds, not by the
    // total.
    size_t before = ota_.log().Calls().size();
    ToolResult r = Ota(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto calls = ota_.log().Calls();
    // This has to be an ASSERT: the code below reads the last call, which would be missing or
    // belong to an earlier row.
    ASSERT_EQ(calls.size(), before + 1);
    const RecordedCall& call = calls.back();
    EXPECT_EQ(call.method, "/ota_server.OtaServer/" + c.method);
    // The version comes from the clock at the time of the run, so its shape alone is matched here;
    // ReleaseVersionIsTheLocalTime checks the value.
    if (c.method == "CreateRelease") {
      EXPECT_TRUE(std::regex_match(call.request, std::regex(R"(channel_name: "ch" version: "\d{8}-\d{6}")")))
          << call.request;
    } else {
      EXPECT_EQ(call.request, c.request);  // "" for channel-list: every field zero, nothing on the wire
    }
    // Both counts are unsigned, so a sum of zero means that neither robot routing key was sent.
    EXPECT_EQ(call.metadata.count("hostname") + call.metadata.count("tunnel"), 0u);
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(r.err, c.logged)) << r.err;
    }
    if (c.method == "UpdatePackage") {
      // The logged size counts positional arguments: one is taken off for the subcommand and two
      // more for a type flag with its value. The row with two packages gives 8 - 1 = 7, and the
      // one with "-t orin" gives 6 - 1 - 2 = 3.
      EXPECT_TRUE(Logged(r.err, "size is: " + std::to_string(c.args.size() - 1 - (c.args[1][0] == '-' ? 2 : 0))))
          << r.err;
    }
  }
}

// After its three fixed arguments update takes name and version pairs, so a valid count is odd and
// "m b d p1" with four is refused. Module types are case-sensitive: "Embedded" fails where
// "embedded" passes. Of the two bad texts, 0xff cannot occur in UTF-8 at all, and ed a0 80 encodes
// a surrogate, which UTF-8 forbids.
TEST_F(OtaTest, WrongArgumentsAreLoggedAndFailWithoutACall) {
  struct Case {
    std::vector<std::string> args;
    std::string logged;
  } cases[] = {
      {{"create-release"}, "args count must be 1"},
      {{"create-release", "a", "b"}, "args count must be 1"},
      {{"delete-channel"}, "args count must be 1"},
      {{"get-robot-release", "a", "b"}, "args count must be 1 or 0"},
      {{"get-robot-upgrade-his", "a", "b"}, "args count must be 1 or 0"},
      {{"bind-robot-channel"}, "args count must be 2 or 1"},
      {{"bind-robot-channel", "ch", "r1", "x"}, "args count must be 2 or 1"},
      {{"unbind-robot-channel", "ch", "r1", "x"}, "args count must be 2 or 1"},
      {{"update", "m", "b"}, "args count must be 3 or more and odd"},
      {{"update", "m", "b", "d", "p1"}, "args count must be 3 or more and odd"},
      {{"update", "-t", "Embedded", "m", "b", "d"}, "unknown module type \"Embedded\""},
      {{"update", "-t", "body", "m", "b", "d"}, "unknown module type \"body\""},
      {{"create-channel"}, "args count must be 1 or more"},
      {{"delete-channel", "ch\xff"}, "args must be UTF-8 text: argument 1 is not"},
      {{"bind-robot-channel", "ch", "\xed\xa0\x80"}, "args must be UTF-8 text: argument 2 is not"},
      {{"create-channel", "{\"channel_name\":"}, "Error parsing JSON: parse error"},
      {{"create-channel", "[1]"}, "Error parsing JSON: want a JSON object, got array"},
      {{"create-channel", R"({"channel_name":5})"}, "Error parsing JSON: channel_name: want a string, got number"},
      {{"create-channel", R"({"modules":[{"module":["x"]}]})"},
       "Error parsing JSON: modules[0].module: want a string, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ToolResult r = Ota(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The rows hold the start of the message, since a JSON parse error goes on with details of its
    // own; Logged would demand the full text.
    EXPECT_NE(r.err.find("[INFO] " + c.logged), std::string::npos) << r.err;
  }
  // One check after the loop covers every row, because the log is not cleared in between.
  EXPECT_TRUE(ota_.log().Calls().empty());
}

TEST_F(OtaTest, FailedCallIsLoggedAndFails) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
  } cases[] = {
      {{"update", "m", "b", "d"}, "UpdatePackage"},
      {{"create-release", "ch"}, "CreateRelease"},
      {{"get-robot-release", "r1"}, "GetRobotRelease"},
      {{"create-channel", R"({"channel_name":"c"})"}, "CreateChannel"},
      {{"bind-robot-channel", "ch", "r1"}, "RobotChannelAssociation"},
      {{"get-robot-upgrade-his", "r1"}, "GetUpgradeHistory"},
      {{"unbind-robot-channel", "ch", "r1"}, "UnbindRobotChannel"},
      {{"channel-list"}, "GetChannelList"},
      {{"delete-channel", "ch"}, "DelChannel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The fault is keyed by the full gRPC method path, so it must be set before the run and
    // spelled exactly as the service declares it.
    ota_.log().SetFault("/ota_server.OtaServer/" + c.method, Fault{grpc::StatusCode::NOT_FOUND, "no such " + c.method});
    ToolResult r = Ota(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // neither header nor rows
    EXPECT_TRUE(Logged(r.err, "err: rpc error: code = NotFound desc = no such " + c.method)) << r.err;
    // Several of these commands log a line ending in "success" when they work; the word must not
    // turn up anywhere once the call has failed.
    EXPECT_EQ(r.err.find("success"), std::string::npos) << r.err;
  }
}

TEST_F(OtaTest, ReleaseChannelsAndHistoryAreTabled) {
  ota_server::GetRobotReleaseResp rel;
  rel.set_channel_name("stable");
  rel.set_version("20260101-120000");
  rel.set_force_update(true);
  *rel.add_modules() = Module("导航", {{"nav-core", "2.3.1"}, {"nav-maps", "2.3.0"}}, ota_server::Orin);
  *rel.add_modules() = Module("empty", {});
  *rel.add_modules() = Module("arm", {{"arm-ctl", "1.0"}});
  ota_.SetRelease(rel);
  ota_.BindRobot("r1", "stable");

  ToolResult r = Ota({"get-robot-release", "r1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rule162(162, '-');
  // A further package of the same module gets its own line with a blank module cell, and the
  // module without packages gets no line. The cell for 导航 is padded by hand because the tool
  // counts characters: two characters need 48 blanks, whereas P would count six bytes and add 44.
  EXPECT_EQ(r.out,
            "Channel Name: stable\nRelease Version: 20260101-120000\n"
            "| " +
                P("ModuleName", 50) + " | " + P("Version", 50) + " | " + P("Package Names", 50) + " \n" + rule162 +
                "\n" + "| 导航" + std::string(48, ' ') + " | " + P("2.3.1", 50) + " | nav-core \n" + "  " + P("", 50) +
                " | " + P("2.3.0", 50) + " | nav-maps \n" + "| " + P("arm", 50) + " | " + P("1.0", 50) +
                " | arm-ctl \n");

  ota_server::ChannelInfo bare, two;
  bare.set_channel_name("bare");
  bare.set_default_branch("main");
  two.set_channel_name("two");
  two.set_default_branch("dev");
  // The branches go in as nav, then arm, which is not alphabetical, so the expected output also
  // shows that the tool keeps the order of the reply.
  for (auto [m, b] : {std::pair{"nav", "n1"}, std::pair{"arm", "a1"}}) {
    auto* mb = two.add_module_branch();
    mb->set_module_name(m);
    mb->set_branch(b);
  }
  ota_.AddChannel(bare);
  ota_.AddChannel(two);
  r = Ota({"channel-list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 108 is where the third column begins: 2 + 50 + 3 + 50 + 3, from the leading bar, two cells and
  // two separators. Further branches of a channel are indented by this much.
  const std::string under(108, ' ');
  EXPECT_EQ(r.out, "| " + P("Channel Name", 50) + " | " + P("Default Branch", 50) + " | " + P("Module-Branch", 50) +
                       " \n" + rule162 + "\n" + "| " + P("bare", 50) + " | " + P("main", 50) + " |  \n" + "| " +
                       P("two", 50) + " | " + P("dev", 50) + " | nav: n1\n" + under + "arm: a1\n" + under + " \n");

  ota_server::UpgradeHistory h;
  h.set_upgrade_uuid("u-1");
  h.set_robot_uuid("r1");
  h.set_upgrade_time(1767225600);  // 2026-01-01 00:00:00 UTC
  *h.add_modules_to_upgrade() = Module("nav", {{"nav-core", "2.3.1"}}, ota_server::Embedded);
  *h.add_modules_to_upgrade() = Module("body", {});
  // Angle brackets, an ampersand and quotes must come out as they are, although the module lists
  // beside them are written as JSON.
  h.set_fail_message("disk <full> & \"late\"");
  ota_.AddUpgradeHistory(h);
  // An entry for another robot, which must not show up in the listing for r1.
  ota_server::UpgradeHistory other;
  other.set_robot_uuid("r2");
  ota_.AddUpgradeHistory(other);

  const std::string rule178(178, '-');
  const std::string header = "| " + P("upgrade_uuid", 50) + " | " + P("robot_uuid", 50) + " | " +
                             P("upgrade_time", 20) +
                             " \n| modules_to_upgrade \n| modules_upgrade_success \n| modules_upgrade_failed \n"
                             "| fail_massage \n" +
                             rule178 + "\n";
  // The time is the one part that differs between the two runs below. Empty fields drop out of a
  // module's JSON, so "body" keeps its name alone, and the two module lists that were not filled
  // in print as null.
  auto row = [&](const std::string& when) {
    return "| " + P("u-1", 50) + " | " + P("r1", 50) + " | " + when + "\n\n" +
           R"(| [{"name":"nav","packages":[{"name":"nav-core","version":"2.3.1"}],"type":1},{"name":"body"}])" +
           "\n\n| null\n\n| null\n\n| disk <full> & \"late\" \n" + rule178 + "\n";
  };
  r = Ota({"get-robot-upgrade-his", "r1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header + row("2026-01-01 00:00:00"));
  // Shown in local time.
  sb_.env["TZ"] = "UTC-8";
  // POSIX zone strings count the other way round: "UTC-8" lies eight hours ahead of UTC, so
  // midnight becomes 08:00:00.
  r = Ota({"get-robot-upgrade-his", "r1"});
  EXPECT_EQ(r.out, header + row("2026-01-01 08:00:00"));
  // No history: the header alone.
  r = Ota({"get-robot-upgrade-his", "nobody"});
  EXPECT_EQ(r.out, header);
}

TEST_F(OtaTest, ReleaseVersionIsTheLocalTime) {
  SeedChannel("ch");
  sb_.env["TZ"] = "UTC-8";
  // Adding the eight hours by hand and then formatting as UTC keeps the result free of the zone
  // that the test process itself runs in.
  auto stamp = [](std::time_t t) {
    t += 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(buf);
  };
  // The tool reads the clock somewhere between these two stamps. Year-first digits of fixed width
  // sort as text in time order, so plain string comparison is enough below, even when a second or
  // a day passes during the run.
  std::string earliest = stamp(std::time(nullptr));
  ToolResult r = Ota({"create-release", "ch"});
  std::string latest = stamp(std::time(nullptr));
  ASSERT_EQ(r.status, 0) << r.err;
  auto calls = ota_.log().Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Channel and version alone: no name, no masked packages.
  std::smatch m;
  // The raw string needs its own delimiter, because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one early.
  ASSERT_TRUE(std::regex_match(calls[0].request, m, std::regex(R"re(channel_name: "ch" version: "(\d{8}-\d{6})")re")))
      << calls[0].request;
  EXPECT_GE(m[1].str(), earliest);
  EXPECT_LE(m[1].str(), latest);
}

TEST_F(OtaTest, RobotDefaultsToThisMachine) {
  SeedChannel("ch");
  // The same digits as the library's value below, but in lower case and with dashes, which is the
  // form the requests must carry.
  const std::string robot = "0123abcd-89ab-cdef-0123-456789abcdef";
  ASSERT_NO_FATAL_FAILURE(UseStandInRobot("0123ABCD89ABCDEF0123456789ABCDEF"));

  struct Case {
    std::vector<std::string> args;
    std::string method;
  } cases[] = {
      {{"bind-robot-channel", "ch"}, "RobotChannelAssociation"},
      {{"get-robot-release"}, "GetRobotRelease"},
      {{"get-robot-upgrade-his"}, "GetUpgradeHistory"},
      {{"unbind-robot-channel", "ch"}, "UnbindRobotChannel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ToolResult r = Ota(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto calls = ota_.log().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "/ota_server.OtaServer/" + c.method);
    // rfind from position 0 tests for a prefix: the robot comes first in the text, and a channel
    // name may follow it.
    EXPECT_EQ(calls.back().request.rfind("robot_uuid: \"" + robot + "\"", 0), 0u) << calls.back().request;
  }

  // An identity the library cannot give: logged, failed, no call.
  size_t made = ota_.log().Calls().size();
  // Thirty hex digits make 15 bytes, one short of a UUID, and the unset value makes none; the
  // message reports the number of bytes.
  struct Broken {
    std::string uuid;  // "" = unset
    std::string logged;
  } broken[] = {
      {"", "err : invalid UUID (got 0 bytes)"},
      {"0123ABCD89ABCDEF0123456789ABCD", "err : invalid UUID (got 15 bytes)"},
  };
  for (const auto& b : broken) {
    sb_.env["LUMAROK_TEST_UUID"] = b.uuid;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method);
      ToolResult r = Ota(c.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(Logged(r.err, b.logged)) << r.err;
    }
  }
  EXPECT_EQ(ota_.log().Calls().size(), made);
}

TEST_F(OtaTest, InstallAsksOnlyTheLocalInstaller) {
  // No environment chosen: install needs none.
  std::filesystem::remove(sb_.home + "/.config/tallowin-cli/env.yaml");
  ToolResult r = Ota({"install", "ignored", "words"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Logged(r.err, "install success")) << r.err;
  auto calls = installer_.log().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/robot_ota_server.RobotOtaServer/Install");
  EXPECT_EQ(calls[0].request, "");
  EXPECT_EQ(calls[0].metadata.count("hostname") + calls[0].metadata.count("tunnel"), 0u);
  EXPECT_TRUE(ota_.log().Calls().empty());

  // Here the call itself succeeds and the reply says FAIL, which gives "install failed"; the fault
  // further down fails the call and gives the rpc error text. Both end with status 2.
  installer_.SetInstallResult(robot_ota_server::FAIL);
  r = Ota({"install"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Logged(r.err, "install failed")) << r.err;

  installer_.log().SetFault("/robot_ota_server.RobotOtaServer/Install",
                            Fault{grpc::StatusCode::UNAVAILABLE, "installer busy"});
  r = Ota({"install"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Logged(r.err, "err: rpc error: code = Unavailable desc = installer busy")) << r.err;
  // The fake records a call even when a fault answers it, so three runs leave three entries.
  EXPECT_EQ(installer_.log().Calls().size(), 3u);
}

TEST_F(OtaTest, InstallerMustBeOnThisMachine) {
  // The first three are not loopback addresses; the last one is, but it lacks a port. The refusal
  // must name the setting to correct.
  for (const char* target : {"installer.example.com:8999", "10.0.0.7:8999", "[2001:db8::1]:8999", "127.0.0.1"}) {
    SCOPED_TRACE(target);
    UseInstaller(target);
    ToolResult r = Ota({"install"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("robot.ota_installer"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(installer_.log().Calls().empty());
}

TEST_F(OtaTest, InstallerDefaultsToPort8999) {
  RobotOtaServerFake local;
  TestGrpcServer server(false);
  server.Register(&local);
  // The port is fixed here, so another process may hold it already. That says nothing about the
  // tool, hence a skip instead of a failure.
  try {
    server.Start(8999);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "port 8999 is taken here: " << e.what();
  }
  // With the robot section left out, the tool has to fall back on its own default address, where
  // the local fake is listening.
  UseInstaller("");
  ToolResult r = Ota({"install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(local.log().Calls().size(), 1u);
  server.Shutdown();
}

TEST_F(OtaTest, UnopenableConnectionIsFatal) {
  // Unlike install, the commands for the OTA service need a chosen environment, so without this
  // file they must stop before any call.
  std::filesystem::remove(sb_.home + "/.config/tallowin-cli/env.yaml");
  ToolResult r = Ota({"channel-list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("config 信息未配置"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ota_.log().Calls().empty());
}

}  // namespace
}  // namespace tallowin::testing
