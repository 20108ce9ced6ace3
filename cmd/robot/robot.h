// What the files of the `robot` group share: the group's robot and tunnel
// settings as call metadata, and the `shell` sub-group.
#pragma once

#include "cli/clients/call.h"
#include "robot-libs/command/command.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cmd::robot {

// The call context of a call meant for the robot of the group's flags:
// "hostname" = --robot-id as typed and, when --tunnel-id is not empty,
// "tunnel" = --tunnel-id. Fails when either cannot travel as call metadata.
Result<cli::clients::CallContext> GetRobotOutgoingContext();

// Attaches the `shell` group to the robot command (cmd/robot/shell.cc).
void InitShell(command::Command* robot);

}  // namespace tallowin::cmd::robot
