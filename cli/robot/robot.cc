/*
 * Runs single calls against a robot or the robot API server over channels the caller has opened,
 * and formats durations as text. Each operation makes a client for its one call and returns the
 * reply or the call's error. The bridge operations differ only in the client method they name, and
 * share one template for the rest.
 */
#include "cli/robot/robot.h"

#include "cli/clients/fleet_clients.h"
#include "cli/clients/robot_api_server_client.h"
#include "cli/clients/rosproxy_client.h"

namespace tallowin::cli::robot {
namespace {

// One bridge method with an empty request.
template <typename Req, typename Resp>
Result<Resp> Bridge(const Channel& tunnel, const CallContext& ctx,
                    clients::CallResult<Resp> (clients::RobotProxyClient::*method)(const CallContext&, const Req&)) {
  // Req and Resp are deduced from the method pointer, so a new operation needs only the method's
  // name. The client lives for this one call.
  auto client = clients::NewRobotProxyClient(tunnel);
  return ((*client).*method)(ctx, Req());
}

}  // namespace

Result<robot_api_server::GetRobotInfosResp> GetRobotInfo(const Channel& api, const std::string& robot_id) {
  robot_api_server::GetRobotInfosReq req;
  req.add_robotids(robot_id);
  return clients::NewRobotApiServerClient(api)->GetRobotInfos({}, req);
}

Result<rosproxy::CurTaskOpResp> CancelAllTasks(const Channel& tunnel, const CallContext& ctx) {
  return Bridge(tunnel, ctx, &clients::RobotProxyClient::CancelAllTask);
}
Result<rosproxy::GetBuildMapResp> GetBuiltMap(const Channel& tunnel, const CallContext& ctx) {
  return Bridge(tunnel, ctx, &clients::RobotProxyClient::GetBuildMap);
}
Result<rosproxy::CurMapResp> GetCurrentMap(const Channel& tunnel, const CallContext& ctx) {
  return Bridge(tunnel, ctx, &clients::RobotProxyClient::GetCurMap);
}
Result<rosproxy::GetCurPathResp> GetCurrentPath(const Channel& tunnel, const CallContext& ctx) {
  return Bridge(tunnel, ctx, &clients::RobotProxyClient::GetCurPath);
}
Result<rosproxy::GetLiftConfigResp> GetLiftConfig(const Channel& tunnel, const CallContext& ctx) {
  return Bridge(tunnel, ctx, &clients::RobotProxyClient::GetLiftConfig);
}

// A failed call is an error, while a reply with other bytes is a successful false, so callers have
// to look at both.
Result<bool> Ping(const Channel& tunnel, const CallContext& ctx) {
  static const std::string kHello = "hello";
  robot_ping::PingRequest req;
  req.set_data(kHello);
  auto reply = clients::NewRobotPingServiceClient(tunnel)->Ping(ctx, req);
  if (!reply) return reply.error();
  return reply->data() == kHello;
}

std::string DurationText(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  // Negating the smallest int64 would overflow. Adding 1 first, negating, then adding 1 back as
  // unsigned gives 9223372036854775808 for it.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (ns < 0) sign = "-";
  // value / 10^digits with the fraction's trailing zeros dropped.
  auto fixed = [](uint64_t value, int digits) {
    uint64_t scale = 1;
    for (int i = 0; i < digits; i++) scale *= 10;
    std::string text = std::to_string(value / scale);
    std::string frac = std::to_string(value % scale);
    // Puts back the leading zeros that to_string drops: for 1050000 with 6 digits the remainder
    // 50000 becomes "050000", is trimmed to "05", and the result is "1.05".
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
  // Zero minutes are still written after hours, as in "1h0m5s".
  if (h > 0 || m > 0) text += std::to_string(m) + "m";
  // The remainder below one minute keeps its nanoseconds. For 7260.25 s, h is 2, m is 121 % 60 = 1
  // and the remainder is 0.25 s, which gives "2h1m0.25s".
  return text + fixed(u % 60000000000, 9) + "s";
}

}  // namespace tallowin::cli::robot
