/*
 * Builds the `config` command group and gives its commands a common way to parse identifiers and
 * run actions. Handle wraps an action so that its error goes through Must, as a malformed
 * identifier does in ParseId, so the actions themselves need no error reporting.
 */
#include "cmd/config/config.h"

#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace config {

UUID ParseId(const std::string& text) { return Must(UUID::Parse(text)); }

std::vector<UUID> ParseIds(const std::vector<std::string>& texts) {
  std::vector<UUID> ids;
  // Order and duplicates are kept and an empty list stays empty. The first malformed text ends the
  // process, so callers never see a partial list.
  for (const auto& t : texts) ids.push_back(ParseId(t));
  return ids;
}

void Handle(Command& cmd, std::function<Error(std::ostream& out)> action) {
  // The action is moved into the handler and lives as long as the command keeps it; the output
  // stream is looked up only when the command runs.
  cmd.handler = [action = std::move(action)](Command& self, const std::vector<std::string>&) {
    Must(action(self.OutOrStdout()));
  };
}

}  // namespace config

namespace {

Command configCmd("config", "robot config", "robot config");
Command triggerCmd("trigger", "trigger robot update", "trigger robot update");

std::vector<std::string> triggerRobots;

}  // namespace

void InitConfigCmd(Command* root) {
  triggerCmd.PersistentFlags().StringList(&triggerRobots, "robotsId", "r", {}, "update configs to robots");
  triggerCmd.MarkPersistentFlagRequired("robotsId");
  // The lambda captures nothing and reads triggerRobots when it runs, after the flags have been
  // parsed.
  config::Handle(triggerCmd, [](std::ostream& out) {
    return cli::config_manage::TriggerRobotsUpdate(config::Context(), out, config::ParseIds(triggerRobots));
  });
  configCmd.AddCommand(&triggerCmd);
  InitFileCmd(&configCmd);
  InitLableCmd(&configCmd);
  InitRobotCmd(&configCmd);
  InitBindingCmd(&configCmd);
  InitRenderCmd(&configCmd);
  root->AddCommand(&configCmd);
}

}  // namespace tallowin::cmd
