// config label: label values.
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command labelCmd("label", "label config", "label config");
Command labelList("list", "list label value", "list label value");
Command labelCreate("create", "create label value", "create label value");
Command labelGet("get", "get label value", "get label value");
Command labelUpdate("update", "update label value", "update label value");
Command labelDel("del", "del label value", "del label value");

// `create` and `update` share the name and path, `get` and `update` share the identifier; each
// flag writes into its variable during parsing, before a handler reads it.
std::string labelName, labelPath, labelId;
std::vector<std::string> labelIds;

}  // namespace

void InitLableCmd(Command* config) {
  Handle(labelList, [](std::ostream& out) { return cli::config_manage::ListLabels(Context(), out); });

  // Registered in a loop so that both commands accept the same flags with the same short forms.
  for (Command* c : {&labelCreate, &labelUpdate}) {
    c->PersistentFlags().String(&labelName, "labelname", "n", "", "config file name");
    c->PersistentFlags().String(&labelPath, "labelpath", "p", "", "config template file path");
  }
  // Not marked for `update`, where a missing name or path reaches UpdateLabel as an empty string:
  // `update -l <id> -n new` passes "new" and an empty path.
  labelCreate.MarkPersistentFlagRequired("labelname");
  labelCreate.MarkPersistentFlagRequired("labelpath");
  Handle(labelCreate,
         [](std::ostream& out) { return cli::config_manage::CreateLabel(Context(), out, labelName, labelPath); });

  // The identifier is mandatory for both commands, since each acts on one existing label; `create`
  // has no such flag.
  for (Command* c : {&labelGet, &labelUpdate}) {
    c->PersistentFlags().String(&labelId, "labelid", "l", "", "config file name");
    c->MarkPersistentFlagRequired("labelid");
  }
  Handle(labelGet, [](std::ostream& out) { return cli::config_manage::GetLabel(Context(), out, ParseId(labelId)); });
  Handle(labelUpdate, [](std::ostream& out) {
    // A malformed identifier ends the process here, before UpdateLabel is entered with the name
    // and path.
    UUID id = ParseId(labelId);
    return cli::config_manage::UpdateLabel(Context(), out, labelName, labelPath, id);
  });

  // Deletion takes a list under labelsId, unlike the single labelid above, although -l is the
  // short form of both.
  labelDel.PersistentFlags().StringList(&labelIds, "labelsId", "l", {}, "config file label id");
  labelDel.MarkPersistentFlagRequired("labelsId");
  Handle(labelDel, [](std::ostream& out) { return cli::config_manage::DelLabel(Context(), out, ParseIds(labelIds)); });

  // The sub-group is filled first and then attached to its parent; both steps pass addresses of
  // static objects, so nothing here has to be freed.
  labelCmd.AddCommand({&labelList, &labelCreate, &labelGet, &labelUpdate, &labelDel});
  config->AddCommand(&labelCmd);
}

}  // namespace tallowin::cmd
