// config file: configuration files (templates).
#include "cmd/config/config.h"

namespace tallowin::cmd {
namespace {

using namespace config;

Command fileCmd("file", "config file management", "config file management");
Command fileList("list", "list config files", "list config files");
Command fileCreate("create", "create config files", "create config files");
Command fileGet("get", "get config file template", "get config file template");
Command fileUpdate("update", "update config files", "update config files");
Command fileDel("del", "del config files", "del config files");

// Flags of the same name share one setting.
std::string fileName, description, templatePath, fileId;
// Only `del` takes several identifiers, so its list is kept apart from the single fileId of `get`
// and `update`.
std::vector<std::string> fileIds;

}  // namespace

void InitFileCmd(Command* config) {
  // The actions in this function capture nothing. They read the file-scope settings when the
  // command runs, so it does not matter whether a handler is set before or after its flags are
  // registered.
  Handle(fileList, [](std::ostream& out) { return cli::config_manage::ListFiles(Context(), out); });

  // Both commands bind these flags to the same variables, so the names, short forms and defaults
  // stay alike.
  for (Command* c : {&fileCreate, &fileUpdate}) {
    c->PersistentFlags().String(&fileName, "filename", "n", "", "config file name");
    c->PersistentFlags().String(&description, "description", "d", "", "config file description");
    c->PersistentFlags().String(&templatePath, "tempath", "p", "", "config template file path");
  }
  // Required for `create` only. With `update` a flag that is left out keeps its default, so
  // `update -f <id> -n new` passes "new" as the name and empty strings for the description and the
  // template path.
  for (const char* f : {"filename", "description", "tempath"}) fileCreate.MarkPersistentFlagRequired(f);
  Handle(fileCreate, [](std::ostream& out) {
    return cli::config_manage::CreateFile(Context(), out, fileName, description, templatePath);
  });

  // `update` appears in both loops: it takes the three descriptive flags above as well as the
  // identifier that it shares with `get`.
  for (Command* c : {&fileGet, &fileUpdate}) {
    c->PersistentFlags().String(&fileId, "fileid", "f", "", "config file id");
    c->MarkPersistentFlagRequired("fileid");
  }
  Handle(fileGet, [](std::ostream& out) { return cli::config_manage::GetFile(Context(), out, ParseId(fileId)); });
  Handle(fileUpdate, [](std::ostream& out) {
    UUID id = ParseId(fileId);
    return cli::config_manage::UpdateFile(Context(), out, fileName, description, templatePath, id);
  });

  // The long name is filesId here but fileid for `get` and `update`, while -f serves all three:
  // one identifier there, a list here.
  fileDel.PersistentFlags().StringList(&fileIds, "filesId", "f", {}, "config file id");
  fileDel.MarkPersistentFlagRequired("filesId");
  Handle(fileDel, [](std::ostream& out) { return cli::config_manage::DelFile(Context(), out, ParseIds(fileIds)); });

  fileCmd.AddCommand({&fileList, &fileCreate, &fileGet, &fileUpdate, &fileDel});
  config->AddCommand(&fileCmd);
}

}  // namespace tallowin::cmd
