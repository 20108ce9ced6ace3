// The local platform as scripts/demo runs it: one process serving every
// registered fake, and the tool pointed at it through the deployment file
// it writes.
#include "tools/platform/platform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

TEST(LocalPlatform, ServesEveryFakeOnceAndTheDemoRobotEverywhere) {
  Sandbox sb;
  ToolProcess platform(TALLOWIN_PLATFORM_BINARY, {"--dir", sb.dir + "/platform"}, {{"PATH", "/usr/bin:/bin"}}, sb.dir);
  std::string ready = platform.ReadUntil("\n");
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
  sb.env["TALLOWIN_CLI_DEPLOYMENT"] = sb.dir + "/platform/deployment.yaml";
  sb.env["TZ"] = "UTC";
  sb.WriteEnvYaml("TESTING");

  // The gateway lists the demo robot by the name the robot API server gives it.
  ToolResult robots = sb.Run({"robots", "--simple"});
  EXPECT_EQ(robots.status, 0) << robots.err;
  EXPECT_EQ(robots.out, "Robot[demo-robot][" + std::string(platform::kDemoRobot) + "]:\n");
  // Its tunnel reaches the robot-side fakes.
  ToolResult ping = sb.Run({"robot", "-r", platform::kDemoRobot, "-t", platform::kDemoTunnel, "ping"});
  EXPECT_EQ(ping.status, 0) << ping.err;
  EXPECT_NE(ping.err.find("ping success"), std::string::npos) << ping.err;
  // The configuration service holds a value of the demo robot.
  ToolResult values = sb.Run({"config", "robot-value", "list"});
  EXPECT_EQ(values.status, 0) << values.err;
  EXPECT_NE(values.out.find("demo-robot"), std::string::npos) << values.out;
  EXPECT_NE(values.out.find(platform::kDemoRobot), std::string::npos) << values.out;
  // The metadata service's records belong to the demo robot.
  ToolResult head = sb.Run({"s3", "head", "-m", "5eed0000-0000-4000-8000-000000000001"});
  EXPECT_EQ(head.status, 0) << head.err;
  EXPECT_NE(head.out.find("RobotID: " + std::string(platform::kDemoRobot) + "\n"), std::string::npos) << head.out;

  ::kill(platform.pid(), SIGTERM);
  ToolResult stopped = platform.Finish(10);
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.err.find("unknown method"), std::string::npos) << stopped.err;
}

}  // namespace
}  // namespace tallowin::testing
