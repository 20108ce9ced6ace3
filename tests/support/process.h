// Runs the built tallowin-cli as a process in a sandbox of its own: a fresh
// HOME, XDG_RUNTIME_DIR and deployment file; standard input fed, standard
// output and error captured, exit status returned.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tallowin::testing {

struct ToolResult {
  int status = -1;    // exit status, or 128+signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// The path of the built binary.
std::string ToolBinary();

class Sandbox {
 public:
  Sandbox();
  std::string dir;          // root of the sandbox
  std::string home;         // $HOME
  std::string runtime_dir;  // $XDG_RUNTIME_DIR (mode 0700)
  std::map<std::string, std::string> env;  // extra or overriding variables; "" value unsets

  // Writes dir/deployment.yaml and points TALLOWIN_CLI_DEPLOYMENT at it.
  void WriteDeployment(const std::string& yaml);
  // A deployment whose four environments all send every service to target,
  // verifying TLS against ca_bundle. extra is appended as it stands.
  static std::string DeploymentFor(const std::string& target, const std::string& ca_bundle,
                                   const std::string& extra = "");
  // Writes $HOME/.config/tallowin-cli/env.yaml with `env: <name>`.
  void WriteEnvYaml(const std::string& name);
  std::string ReadFile(const std::string& path) const;

  // Runs the tool with args; stdin_text is written to its standard input
  // (then closed). timeout_s bounds the run (the process is killed after).
  ToolResult Run(const std::vector<std::string>& args, const std::string& stdin_text = "",
                 int timeout_s = 60) const;
};

}  // namespace tallowin::testing
