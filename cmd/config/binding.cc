// config binding: robots bound to labels.
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command bindingCmd("binding", "binding config", "binding config");
Command associate("associate", "associate robot to label", "associate robot to label");
Command disassociate("disassociate", "disassociate robot from lable", "disassociate robot from lable");

// Both commands write their --robotsId values into this one list.
std::vector<std::string> robots;
// The long flag is spelled labelsId for one command and labelsid for the other, and each has its
// own list; the short form -l is the same for both.
std::vector<std::string> associateLabels;     // --labelsId
std::vector<std::string> disassociateLabels;  // --labelsid

}  // namespace

void InitBindingCmd(Command* config) {
  for (Command* c : {&associate, &disassociate}) {
    c->PersistentFlags().StringList(&robots, "robotsId", "r", {}, "update configs to robots");
    c->MarkPersistentFlagRequired("robotsId");
  }
  associate.PersistentFlags().StringList(&associateLabels, "labelsId", "l", {}, "config file label id");
  associate.MarkPersistentFlagRequired("labelsId");
  disassociate.PersistentFlags().StringList(&disassociateLabels, "labelsid", "l", {}, "config file label id");
  disassociate.MarkPersistentFlagRequired("labelsid");

  // Labels are parsed before robots.
  Handle(associate, [](std::ostream& out) {
    // A separate statement fixes the order. C++ does not specify which argument of a call is
    // evaluated first, so with two ParseIds calls in one argument list it would be open which
    // malformed identifier is reported when both lists contain one.
    auto labels = ParseIds(associateLabels);
    return cli::config_manage::BindRobotLabel(Context(), out, labels, ParseIds(robots));
  });
  Handle(disassociate, [](std::ostream& out) {
    // Labels first here too, so both commands report the same identifier for the same bad input.
    auto labels = ParseIds(disassociateLabels);
    return cli::config_manage::RemoveRobotLabel(Context(), out, labels, ParseIds(robots));
  });

  bindingCmd.AddCommand({&associate, &disassociate});
  config->AddCommand(&bindingCmd);
}

}  // namespace tallowin::cmd
