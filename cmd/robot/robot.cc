// robot: queries and commands for one robot, through the robot API server
// and, for everything addressed to the robot itself, the tunnel gateway.
#include "cmd/robot/robot.h"

#include <ostream>

#include "cli/clients/fleet_clients.h"
#include "cli/clients/robot_api_server_client.h"
#include "cli/clients/rosproxy_client.h"
#include "cli/connect.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/text.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

using command::Command;

std::string robotId;
std::string tunnelId;

Command robotCmd("robot", "Call robot command", "Call robot command");

// Prints a reply whole, in its one-line text form (secrets masked).
void PrintReply(std::ostream& out, const google::protobuf::Message& reply) {
  out << ShortText(reply) << "\n" << std::flush;
}

// A command that calls one method of the robot's middleware bridge with an
// empty request and prints the reply.
template <typename Req, typename Resp>
command::Run BridgeCall(clients::CallResult<Resp> (clients::RobotProxyClient::*method)(const clients::CallContext&,
                                                                                      const Req&)) {
  return [method](Command& cmd, const std::vector<std::string>&) {
    auto conn = Must(cli::ConnectTunnel());
    auto ctx = Must(GetRobotOutgoingContext());
    auto client = clients::NewRobotProxyClient(conn);
    PrintReply(cmd.OutOrStdout(), Must(Result<Resp>(((*client).*method)(ctx, Req()))));
  };
}

Command getRobotInfoCmd("get-robot-info", "Get Robot Info", "Get Robot Info");
Command cancelAllTasksCmd("cancel-all-tasks", "Cancel All Tasks", "Cancel All Tasks");
Command getBuiltMapCmd("get-built-map", "Get Build Map", "Get Build Map");
Command getCurrentMapCmd("get-current-map", "Get Current Map", "Get Current Map");
Command getCurrentPathCmd("get-current-path", "Get Current Path", "Get Current Path");
Command getLiftConfigCmd("get-lift-config", "Get Lift Config", "Get Lift Config");
Command pingCmd("ping", "Ping robot", "Ping robot");

void getRobotInfo(Command& cmd, const std::vector<std::string>&) {
  auto conn = Must(cli::ConnectApiServer());
  auto client = clients::NewRobotApiServerClient(conn);
  robot_api_server::GetRobotInfosReq req;
  req.add_robotids(robotId);
  PrintReply(cmd.OutOrStdout(), Must(Result<robot_api_server::GetRobotInfosResp>(client->GetRobotInfos({}, req))));
}

void ping(Command&, const std::vector<std::string>&) {
  static const std::string kHello = "hello";
  auto conn = Must(cli::ConnectTunnel());
  auto start = std::chrono::steady_clock::now();
  auto ctx = Must(GetRobotOutgoingContext());
  robot_ping::PingRequest req;
  req.set_data(kHello);
  auto reply = Must(Result<robot_ping::PingResponse>(clients::NewRobotPingServiceClient(conn)->Ping(ctx, req)));
  std::string cost = DurationText(std::chrono::steady_clock::now() - start);
  if (reply.data() == kHello) {
    log::Printf("ping success, time cost: %s", cost);
  } else {
    log::Printf("ping failed, time cost: %s", cost);
  }
}

// The query commands join the group when the program starts.
[[maybe_unused]] const bool kQueriesAttached = [] {
  cancelAllTasksCmd.run = BridgeCall(&clients::RobotProxyClient::CancelAllTask);
  getBuiltMapCmd.run = BridgeCall(&clients::RobotProxyClient::GetBuildMap);
  getCurrentMapCmd.run = BridgeCall(&clients::RobotProxyClient::GetCurMap);
  getCurrentPathCmd.run = BridgeCall(&clients::RobotProxyClient::GetCurPath);
  getLiftConfigCmd.run = BridgeCall(&clients::RobotProxyClient::GetLiftConfig);
  getRobotInfoCmd.run = getRobotInfo;
  robotCmd.AddCommand(
      {&cancelAllTasksCmd, &getBuiltMapCmd, &getCurrentMapCmd, &getCurrentPathCmd, &getLiftConfigCmd, &getRobotInfoCmd});
  return true;
}();

}  // namespace

Result<clients::CallContext> GetRobotOutgoingContext() { return clients::RobotCallContext(robotId, tunnelId); }

Result<clients::CallContext> GetRobotOutgoingContext(const UUID& robot) {
  return clients::RobotCallContext(robot.String());
}

std::string DurationText(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (ns < 0) sign = "-";
  // value / 10^digits with the fraction's trailing zeros dropped.
  auto fixed = [](uint64_t value, int digits) {
    uint64_t scale = 1;
    for (int i = 0; i < digits; i++) scale *= 10;
    std::string text = std::to_string(value / scale);
    std::string frac = std::to_string(value % scale);
    frac.insert(0, static_cast<size_t>(digits) - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) text += "." + frac;
    return text;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + fixed(u, 3) + "\u00b5s";
  if (u < 1000000000) return sign + fixed(u, 6) + "ms";
  uint64_t total_s = u / 1000000000;
  uint64_t h = total_s / 3600, m = total_s / 60 % 60;
  std::string text = sign;
  if (h > 0) text += std::to_string(h) + "h";
  if (h > 0 || m > 0) text += std::to_string(m) + "m";
  return text + fixed(u % 60000000000, 9) + "s";
}

void InitRobot(Command* root) {
  root->AddCommand(&robotCmd);
  robotCmd.PersistentFlags().StringVarP(&robotId, "robot-id", "r", "", "Select robot");
  robotCmd.PersistentFlags().StringVarP(&tunnelId, "tunnel-id", "t", "", "Select tunnel");
  robotCmd.MarkPersistentFlagRequired("robot-id");
  InitShell(&robotCmd);
  pingCmd.run = ping;
  robotCmd.AddCommand(&pingCmd);
}

}  // namespace tallowin::cmd
