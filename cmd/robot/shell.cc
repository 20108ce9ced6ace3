// robot shell: the remote-shell sessions of one robot.
#include "cli/shell/shell.h"

#include "cmd/robot/robot.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd::robot {
namespace {

using command::Command;

// Filled by the --shell-id flag of attach and of close, which share it; list and create do not
// read it.
std::string shellId;

Command shellCmd("shell", "Remote shell to robot", "Remote shell to robot");
Command listCmd("list", "List robot shells", "List robot shells");
Command createCmd("create", "Create robot shell", "Create robot shell");
Command attachCmd("attach", "Attach robot shell", "Attach robot shell");
Command closeCmd("close", "Close robot shell", "Close robot shell");

// The session named by --shell-id; text that is not a UUID ends the command
// before any connection is made.
UUID SelectedShell() { return Must(UUID::Parse(shellId)); }

}  // namespace

// The handlers build the call context when they run, not here: the group's --robot-id and
// --tunnel-id are still unparsed while the commands are being attached.
void InitShell(Command* robot) {
  listCmd.handler = [](Command&, const std::vector<std::string>&) {
    auto ctx = Must(GetRobotOutgoingContext());
    Must(cli::shell::ShellList(ctx));
  };
  createCmd.handler = [](Command&, const std::vector<std::string>&) {
    auto ctx = Must(GetRobotOutgoingContext());
    Must(cli::shell::ShellCreateAndAttach(ctx));
  };
  attachCmd.handler = [](Command&, const std::vector<std::string>&) {
    // Built before the session id is parsed, so a bad robot or tunnel setting is reported ahead of
    // a bad --shell-id.
    auto ctx = Must(GetRobotOutgoingContext());
    Must(cli::shell::ShellAttach(ctx, SelectedShell()));
  };
  closeCmd.handler = [](Command&, const std::vector<std::string>&) {
    auto ctx = Must(GetRobotOutgoingContext());
    Must(cli::shell::ShellClose(ctx, SelectedShell()));
  };
  robot->AddCommand(&shellCmd);
  shellCmd.AddCommand({&listCmd, &createCmd, &attachCmd, &closeCmd});
  // Registered on the two commands that need a session rather than on shell itself, where a
  // persistent required flag would also bind list and create.
  for (Command* c : {&attachCmd, &closeCmd}) {
    c->PersistentFlags().String(&shellId, "shell-id", "s", "", "Select shell");
    c->MarkPersistentFlagRequired("shell-id");
  }
}

}  // namespace tallowin::cmd::robot
