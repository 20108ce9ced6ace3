// The configuration operations run in-process: they write to the stream they
// are handed, nothing else, and return their errors instead of ending the
// process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/config_manage/config_manage.h"
#include "cli/env-config/env_config.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/config_manage_fake.h"
#include "tools/platform/fakes/robot_config_manage_fake.h"

namespace tallowin::cli::config_manage {
namespace {

TEST(ConfigOperations, WriteOnlyToTheirStreamAndReturnTheirErrors) {
  platform::fakes::ConfigManageFake config;
  platform::fakes::RobotConfigManageFake agents;
  testing::TestGrpcServer server;
  server.Register(&config);
  server.Register(&agents);
  server.Start();
  testing::Sandbox sb;
  sb.WriteDeployment(testing::Sandbox::DeploymentFor(server.target(), testing::TestPki().ca_cert_path));
  sb.WriteEnvYaml("TESTING");
  ::setenv("HOME", sb.home.c_str(), 1);
  ::setenv("TALLOWIN_CLI_DEPLOYMENT", sb.env.at("TALLOWIN_CLI_DEPLOYMENT").c_str(), 1);
  configure::ResetForTesting();
  env_config::ResetForTesting();

  ::config_manage::FileContent file;
  *file.mutable_fileid() = FromUUID(*UUID::Parse("c04f1900-0000-4000-8000-000000000001"));
  file.set_filename("nav.yaml");
  file.set_description("navigation");
  config.PutFile(file);

  std::ostringstream out;
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(ListFiles({}, out));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string rule(75, '-');
  EXPECT_EQ(out.str(), rule +
                           "\n| File_Name            | File_Id                              | Description          \n" +
                           "| nav.yaml             | c04f1900-0000-4000-8000-000000000001 | navigation           \n" +
                           rule + "\n");

  // A robot that fails is reported on its line; the count comes back as the
  // error, and the process goes on.
  UUID alpha = *UUID::Parse("11111111-1111-4111-8111-111111111111");
  agents.FailRobot(alpha.String(), grpc::StatusCode::UNAVAILABLE, "robot offline");
  std::ostringstream trigger;
  Error err = TriggerRobotsUpdate({}, trigger, {alpha});
  EXPECT_EQ(err.message(), "1 of 1 robots were not told to update");
  EXPECT_EQ(trigger.str(), alpha.String() + "  update fail:  rpc error: code = Unavailable desc = robot offline\n");
}

}  // namespace
}  // namespace tallowin::cli::config_manage
