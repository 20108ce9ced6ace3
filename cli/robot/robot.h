// The operations behind the `robot` commands: the robot's record from the
// robot API server, the robot's middleware bridge and its ping, each over a
// connection the caller opened.
#pragma once

#include <chrono>
#include <string>

#include "cli/clients/call.h"
#include "cli/connect.h"
#include "cloud/robot_api_server.pb.h"
#include "cloud/rosproxy.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::robot {

using clients::CallContext;

// The robot records of the robot API server for one robot identifier, as
// typed; the call carries no metadata.
Result<robot_api_server::GetRobotInfosResp> GetRobotInfo(const Channel& api, const std::string& robot_id);

// The bridge's replies to an empty request; ctx names the robot (and its
// tunnel) for the tunnel gateway.
Result<rosproxy::CurTaskOpResp> CancelAllTasks(const Channel& tunnel, const CallContext& ctx);
Result<rosproxy::GetBuildMapResp> GetBuiltMap(const Channel& tunnel, const CallContext& ctx);
Result<rosproxy::CurMapResp> GetCurrentMap(const Channel& tunnel, const CallContext& ctx);
Result<rosproxy::GetCurPathResp> GetCurrentPath(const Channel& tunnel, const CallContext& ctx);
Result<rosproxy::GetLiftConfigResp> GetLiftConfig(const Channel& tunnel, const CallContext& ctx);

// Pings the robot with the five bytes "hello": true when the reply carries
// them back.
Result<bool> Ping(const Channel& tunnel, const CallContext& ctx);

// The text form of a duration: "0s"; below one second in ns, µs or ms (the
// largest unit in which it is at least 1, fraction without trailing zeros);
// else hours "h" (when any), minutes "m" (when hours or minutes), seconds
// with up to nine fractional digits and "s" ("1h2m3.5s", "2m0s", "1.25s").
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace tallowin::cli::robot
