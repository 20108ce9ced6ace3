// robot: queries and commands for one robot, through the robot API server
// and, for everything addressed to the robot itself, the tunnel gateway.
#include "cmd/robot/robot.h"

#include <ostream>

#include "cli/connect.h"
#include "cli/robot/robot.h"
#include "cmd/groups.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/text.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace robot {
namespace {

std::string robotId;
std::string tunnelId;

}  // namespace

Result<cli::clients::CallContext> GetRobotOutgoingContext() {
  return cli::clients::RobotCallContext(robotId, tunnelId);
}

}  // namespace robot

namespace {

namespace ops = cli::robot;
using robot::GetRobotOutgoingContext;

Command robotCmd("robot", "Call robot command", "Call robot command");

// Prints a reply whole, in its one-line text form (secrets masked).
void PrintReply(std::ostream& out, const google::protobuf::Message& reply) {
  out << ShortText(reply) << "\n" << std::flush;
}

// A command that calls one method of the robot's middleware bridge with an
// empty request and prints the reply.
template <typename Resp>
command::Handler BridgeCall(Result<Resp> (*call)(const cli::Channel&, const cli::clients::CallContext&)) {
  return [call](Command& cmd, const std::vector<std::string>&) {
    auto conn = Must(cli::ConnectTunnel());
    auto ctx = Must(GetRobotOutgoingContext());
    PrintReply(cmd.OutOrStdout(), Must(call(conn, ctx)));
  };
}

Command getRobotInfoCmd("get-robot-info", "Get Robot Info", "Get Robot Info");
Command cancelAllTasksCmd("cancel-all-tasks", "Cancel All Tasks", "Cancel All Tasks");
Command getBuiltMapCmd("get-built-map", "Get Build Map", "Get Build Map");
Command getCurrentMapCmd("get-current-map", "Get Current Map", "Get Current Map");
Command getCurrentPathCmd("get-current-path", "Get Current Path", "Get Current Path");
Command getLiftConfigCmd("get-lift-config", "Get Lift Config", "Get Lift Config");
Command pingCmd("ping", "Ping robot", "Ping robot");

void GetRobotInfo(Command& cmd, const std::vector<std::string>&) {
  auto conn = Must(cli::ConnectApiServer());
  PrintReply(cmd.OutOrStdout(), Must(ops::GetRobotInfo(conn, robot::robotId)));
}

void Ping(Command&, const std::vector<std::string>&) {
  auto conn = Must(cli::ConnectTunnel());
  auto start = std::chrono::steady_clock::now();
  auto ctx = Must(GetRobotOutgoingContext());
  bool echoed = Must(ops::Ping(conn, ctx));
  std::string cost = ops::DurationText(std::chrono::steady_clock::now() - start);
  if (echoed) {
    log::Printf("ping success, time cost: %s", cost);
  } else {
    log::Printf("ping failed, time cost: %s", cost);
  }
}

// The query commands join the group when the program starts.
[[maybe_unused]] const bool kQueriesAttached = [] {
  cancelAllTasksCmd.handler = BridgeCall(&ops::CancelAllTasks);
  getBuiltMapCmd.handler = BridgeCall(&ops::GetBuiltMap);
  getCurrentMapCmd.handler = BridgeCall(&ops::GetCurrentMap);
  getCurrentPathCmd.handler = BridgeCall(&ops::GetCurrentPath);
  getLiftConfigCmd.handler = BridgeCall(&ops::GetLiftConfig);
  getRobotInfoCmd.handler = GetRobotInfo;
  robotCmd.AddCommand({&cancelAllTasksCmd, &getBuiltMapCmd, &getCurrentMapCmd, &getCurrentPathCmd, &getLiftConfigCmd,
                       &getRobotInfoCmd});
  return true;
}();

}  // namespace

void InitRobot(Command* root) {
  root->AddCommand(&robotCmd);
  robotCmd.PersistentFlags().String(&robot::robotId, "robot-id", "r", "", "Select robot");
  robotCmd.PersistentFlags().String(&robot::tunnelId, "tunnel-id", "t", "", "Select tunnel");
  robotCmd.MarkPersistentFlagRequired("robot-id");
  robot::InitShell(&robotCmd);
  pingCmd.handler = Ping;
  robotCmd.AddCommand(&pingCmd);
}

}  // namespace tallowin::cmd
