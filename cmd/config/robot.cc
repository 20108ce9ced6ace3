// config robot-value: each robot's own value.
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command robotValueCmd("robot-value", "Manage robot values", "Manage robot values");
Command robotList("list", "list robot value", "list robot value");
Command robotCreate("create", "create robot value", "create robot value");
Command robotGet("get", "get robot value", "get robot value");
Command robotUpdate("update", "update robot value", "update robot value");
Command robotDel("del", "del robot value", "del robot value");

// The parser fills these before a handler runs. Create, get and update can share robotId because
// one run carries out one command; del takes several identifiers and so has a list of its own.
std::string robotId, robotPath;
std::vector<std::string> robotIds;

}  // namespace

void InitRobotCmd(Command* config) {
  Handle(robotList, [](std::ostream& out) { return cli::config_manage::ListRobotValues(Context(), out); });

  // Create and update take the same two flags bound to the same variables, so one loop declares
  // them. Both are marked required, and the handlers do no check of their own for a missing one.
  for (Command* c : {&robotCreate, &robotUpdate}) {
    c->PersistentFlags().String(&robotId, "robotid", "r", "", "config file name");
    c->PersistentFlags().String(&robotPath, "robotpath", "p", "", "config template file path");
    c->MarkPersistentFlagRequired("robotid");
    c->MarkPersistentFlagRequired("robotpath");
  }
  Handle(robotCreate, [](std::ostream& out) {
    // Parsed in its own statement, so it is finished before Context() runs; as a call argument,
    // its order against Context() would be left to the compiler.
    UUID id = ParseId(robotId);
    return cli::config_manage::CreateRobotValue(Context(), out, robotPath, id);
  });
  Handle(robotUpdate, [](std::ostream& out) {
    UUID id = ParseId(robotId);
    return cli::config_manage::UpdateRobotValue(Context(), out, robotPath, id);
  });

  robotGet.PersistentFlags().String(&robotId, "robotid", "r", "", "robot id");
  robotGet.MarkPersistentFlagRequired("robotid");
  Handle(robotGet,
         [](std::ostream& out) { return cli::config_manage::GetRobotValue(Context(), out, ParseId(robotId)); });

  // Bound to a list, so one run can name several robots, though -r is also the short form of the
  // single identifier elsewhere in this group.
  robotDel.PersistentFlags().StringList(&robotIds, "robotsId", "r", {}, "update configs to robots");
  robotDel.MarkPersistentFlagRequired("robotsId");
  Handle(robotDel,
         [](std::ostream& out) { return cli::config_manage::DelRobotValue(Context(), out, ParseIds(robotIds)); });

  robotValueCmd.AddCommand({&robotList, &robotCreate, &robotGet, &robotUpdate, &robotDel});
  config->AddCommand(&robotValueCmd);
}

}  // namespace tallowin::cmd
