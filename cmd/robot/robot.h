// The `robot` command group: one robot of the fleet, named by --robot-id and
// optionally one of its tunnels by --tunnel-id.
#pragma once

#include <chrono>
#include <string>

#include "cli/clients/call.h"
#include "robot-libs/command/command.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cmd {

// Attaches `robot` with its flags, its query commands, `shell` and `ping`.
void InitRobot(command::Command* root);

// The call context of a call meant for the robot of the group's flags:
// "hostname" = --robot-id as typed and, when --tunnel-id is not empty,
// "tunnel" = --tunnel-id. Fails when either cannot travel as call metadata.
Result<clients::CallContext> GetRobotOutgoingContext();
// The same for a robot given by identifier: "hostname" = its canonical text.
Result<clients::CallContext> GetRobotOutgoingContext(const UUID& robot);

// The text form of a duration: "0s"; below one second in ns, µs or ms (the
// largest unit in which it is at least 1, fraction without trailing zeros);
// else hours "h" (when any), minutes "m" (when hours or minutes), seconds
// with up to nine fractional digits and "s" ("1h2m3.5s", "2m0s", "1.25s").
std::string DurationText(std::chrono::nanoseconds d);

// Attaches the `shell` group to the robot command (cmd/robot/shell.cc).
void InitShell(command::Command* robot);

}  // namespace tallowin::cmd
