// The attaching operation of every command group, declared once here and
// called from the table in cmd/root.cc. Each takes the root and adds its
// group with the group's subcommands and flags; none can fail.
#pragma once

#include "robot-libs/command/command.h"

namespace tallowin::cmd {

using command::Command;

void InitTree(Command* root);                 // tree (cmd/tree.cc)
void InitAuth(Command* root);                 // auth (cmd/auth)
void InitDevice(Command* root);               // device (cmd/device)
void InitRobot(Command* root);                // robot (cmd/robot)
void InitRobots(Command* root);               // robots (cmd/robots)
void InitOta(Command* root);                  // ota (cmd/ota)
void InitS3(Command* root);                   // s3 (cmd/s3)
void InitConfigCmd(Command* root);            // config (cmd/config)
void RegisterCumtomerCommand(Command* root);  // customer (cmd/customer)
void InitEnv(Command* root);                  // env (cmd/env.cc)

// Builds the root command with every group attached, in registration order.
Command* InitRoot();

}  // namespace tallowin::cmd
