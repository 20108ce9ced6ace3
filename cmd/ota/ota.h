// The `ota` command group: module packages, releases, channels, robot-channel
// bindings and upgrade history on the cloud OTA service, and installing the
// channel's release on this machine through the robot's local installer.
#pragma once

#include "robot-libs/command/command.h"

namespace tallowin::cmd {

// Attaches `ota` and its ten commands to root.
void InitOta(command::Command* root);

}  // namespace tallowin::cmd
