// env get / set / setup: the environment in use.
#include "cli/env-config/env_config.h"
#include "cmd/groups.h"
#include "robot-libs/utils/text.h"

namespace tallowin::cmd {
namespace {

namespace ec = tallowin::cli::env_config;

const char* kWrongEnv = "输入的环境不正确,确保输入的环境为[TESTING, STAGING1, STAGING0]";

Command envCmd("env", "cli env", "cli env");
Command getCmd("get", "get cli env in use", "get cli env in use");
Command setCmd("set", "set cli env in use", "set cli env in use");
Command setupCmd("setup", "setup cli env", "setup cli env");

Error RunGet(Command& cmd, const std::vector<std::string>&) {
  if (Error e = ec::ReadConfig()) return e;
  env::EnvEnum e = env::EnvFromString(ec::GetEnvValue());
  if (e.env.empty()) {
    return Error::Wrap("config 配置错误，请使用 tallowin-cli env setup，完成初始化配置: ", Error("env not found"));
  }
  cmd.OutOrStdout() << e.env << "\n";
  return Error();
}

Error RunSet(Command&, const std::vector<std::string>& args) {
  if (args.size() != 1) return Errorf("accepts 1 arg(s), received %zu", args.size());
  // The settings are read (or made, with TESTING) before the name is looked
  // at: a wrong name leaves a new env.yaml behind and changes nothing else.
  if (Error err = ec::ReadOrInitConfig()) return err;
  env::EnvEnum e = env::EnvFromString(args[0]);
  // QA is accepted, though the message does not name it.
  if (e.env.empty()) return Error(kWrongEnv);
  ec::SetEnvValue(e.env);
  return ec::SaveConfig();
}

Error RunSetup(Command& cmd, const std::vector<std::string>&) {
  if (Error err = ec::ReadOrInitConfig()) {
    // A settings file that does not parse is what setup is for: every
    // other command's error sends the user here, so warn and rewrite it
    // from the menu instead of failing on it.
    cmd.ErrOrStderr() << "Warning: " << err.message() << "\n";
    ec::SetEnvValue("");
  } else if (env::EnvFromString(ec::GetEnvValue()).env.empty()) {
    cmd.ErrOrStderr() << "Warning: config 配置错误: " << Quote(ec::GetEnvValue()) << " env not found\n";
  }
  if (Error err = ec::ConfigSetup(cmd.InOrStdin(), cmd.OutOrStdout(), /*allow_no_default=*/true)) return err;
  return ec::SaveConfig();
}

}  // namespace

void InitEnv(Command* root) {
  getCmd.error_handler = RunGet;
  setCmd.error_handler = RunSet;
  setupCmd.error_handler = RunSetup;
  envCmd.AddCommand({&getCmd, &setCmd, &setupCmd});
  root->AddCommand(&envCmd);
}

}  // namespace tallowin::cmd
