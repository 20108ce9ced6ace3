// config robot-value: each robot's own value.
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command robotValueCmd("robot-value", "Manage robot values", "Manage robot values");
Command robotList("list", "list robot value", "list robot value");
Command robotCreate("create", "create robot value", "create robot value");
Command robotGet("get", "get robot value", "get robot value");
Command robotUpdate("update", "update robot value",
                    "update robot value\n\n"
                    "--robotpath given as empty text (\"\") sends the value empty.");
Command robotDel("del", "del robot value", "del robot value");

std::string robotId, robotPath;
std::vector<std::string> robotIds;

}  // namespace

void InitRobotCmd(Command* config) {
  Handle(robotList, [] { return fleet_config::ListRobotValues(Context()); });

  for (Command* c : {&robotCreate, &robotUpdate}) {
    c->PersistentFlags().StringVarP(&robotId, "robotid", "r", "", "config file name");
    c->PersistentFlags().StringVarP(&robotPath, "robotpath", "p", "", "config template file path");
    c->MarkPersistentFlagRequired("robotid");
    c->MarkPersistentFlagRequired("robotpath");
  }
  Handle(robotCreate, [] {
    UUID id = ParseId(robotId);
    return fleet_config::CreateRobotValue(Context(), robotPath, id);
  });
  Handle(robotUpdate, [] {
    UUID id = ParseId(robotId);
    return fleet_config::UpdateRobotValue(Context(), robotPath, id);
  });

  robotGet.PersistentFlags().StringVarP(&robotId, "robotid", "r", "", "robot id");
  robotGet.MarkPersistentFlagRequired("robotid");
  Handle(robotGet, [] { return fleet_config::GetRobotValue(Context(), ParseId(robotId)); });

  robotDel.PersistentFlags().StringSliceVarP(&robotIds, "robotsId", "r", {}, "update configs to robots");
  robotDel.MarkPersistentFlagRequired("robotsId");
  Handle(robotDel, [] { return fleet_config::DelRobotValue(Context(), ParseIds(robotIds)); });

  robotValueCmd.AddCommand({&robotList, &robotCreate, &robotGet, &robotUpdate, &robotDel});
  config->AddCommand(&robotValueCmd);
}

}  // namespace tallowin::cmd
