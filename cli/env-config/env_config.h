// The selected environment, kept in $HOME/.config/tallowin-cli/env.yaml.
#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "robot-libs/env/env.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::env_config {

inline constexpr const char* kNotConfigured = "config 信息未配置，请输入 tallowin-cli env setup，完成初始化配置";

// $HOME joined with ".config/tallowin-cli".
Result<std::string> getConfigPath();

// Registers the settings location (once per process).
Error initViperConfigPath();

// The first read of env.yaml (once per process; the result is kept).
Error ReadConfig();

// Reads env.yaml, creating it with env "TESTING" when missing.
Error ReadOrInitConfig();

// The record of the selected environment.
Result<env::Endpoints> GetConfigEndpoints();

// The interactive menu; sets env in memory. With allow_no_default the menu
// is offered without a default when the stored name is unusable.
Error ConfigSetup(std::istream& in, std::ostream& out, bool allow_no_default = false);

// Writes the in-memory settings back to env.yaml, atomically.
Error SaveConfig();

// The in-memory value of `env` (empty when absent) and its setter.
std::string GetEnvValue();
void SetEnvValue(const std::string& name);

// env.yaml's text as ReadConfig reads it, with env set to name, as
// SaveConfig writes it; and the env value a text holds, as GetEnvValue sees
// it (for tests and fuzzing).
Result<std::string> RewriteSettingsText(std::string_view text, const std::string& name);
Result<std::string> EnvValueOfText(std::string_view text);

// For tests: forget everything read.
void ResetForTesting();

}  // namespace tallowin::cli::env_config
