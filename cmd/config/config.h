// What the files of the `config` command group share (the group itself,
// InitConfigCmd, is declared in cmd/groups.h): configuration files, label
// values, robot values, robot-label bindings, renderings and the trigger
// that tells robots to fetch their configuration.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/config_manage/config_manage.h"
#include "cmd/groups.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::cmd {

using command::Command;

// Each adds one sub-group with its commands to `config`.
void InitFileCmd(Command* config);
void InitLableCmd(Command* config);
void InitRobotCmd(Command* config);
void InitBindingCmd(Command* config);
void InitRenderCmd(Command* config);

namespace config {

// An identifier typed by the user; text that is not a UUID ends the process
// with the parser's message, before anything is sent.
UUID ParseId(const std::string& text);
std::vector<UUID> ParseIds(const std::vector<std::string>& texts);

// The call context of every configuration command: no metadata.
inline cli::config_manage::CallContext Context() { return {}; }

// Sets a command's handler: the action writes to the command's output; its
// error ends the command abnormally. No positional arguments are read.
void Handle(Command& cmd, std::function<Error(std::ostream& out)> action);

}  // namespace config
}  // namespace tallowin::cmd
