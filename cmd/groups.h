// The attaching operation of every command group. Each takes the root and
// adds its group with the group's subcommands and flags; none can fail.
#pragma once

#include "robot-libs/command/command.h"

namespace tallowin::cmd {

using command::Command;

void InitTree(Command* root);    // tree
void InitAuth(Command* root);    // auth
void InitDevice(Command* root);  // device
void InitRobot(Command* root);   // robot
void InitRobots(Command* root);  // robots
void InitOta(Command* root);     // ota
void InitS3(Command* root);      // s3
void InitConfigCmd(Command* root);  // config
void InitEnv(Command* root);     // env

// Builds the root command with every group attached, in registration order.
Command* InitRoot();

}  // namespace tallowin::cmd
