// Runs the built tallowin-cli as a process in a sandbox of its own: a fresh
// HOME, XDG_RUNTIME_DIR and deployment file; standard input fed, standard
// output and error captured, exit status returned.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallowin::testing {

struct ToolResult {
  int status = -1;  // exit status, or 128+signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// The path of the built binary.
std::string ToolBinary();

// A running child with piped standard input, output and error, for tools
// that must be answered at a prompt.
class ToolProcess {
 public:
  // address_space, when not 0, is the child's limit of address space in
  // bytes (RLIMIT_AS, as `ulimit -v` sets it).
  ToolProcess(const std::string& bin, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd, size_t address_space = 0);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Reads until standard output holds marker (or the time is up); returns
  // all of standard output so far.
  std::string ReadUntil(const std::string& marker, int timeout_s = 30);
  void Write(const std::string& text);
  void CloseInput();
  // Closes standard input, waits for the end (killing the child after
  // timeout_s) and returns what it printed and its status.
  ToolResult Finish(int timeout_s = 60);
  pid_t pid() const { return pid_; }

 private:
  bool Pump(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

class Sandbox {
 public:
  Sandbox();
  std::string dir;                         // root of the sandbox
  std::string home;                        // $HOME
  std::string runtime_dir;                 // $XDG_RUNTIME_DIR (mode 0700)
  std::map<std::string, std::string> env;  // extra or overriding variables; "" value unsets
  size_t address_space = 0;                // the tool's limit of address space in bytes (RLIMIT_AS); 0: none

  // Writes dir/deployment.yaml and points TALLOWIN_CLI_DEPLOYMENT at it.
  void WriteDeployment(const std::string& yaml);
  // A deployment whose four environments all send every service to target,
  // verifying TLS against ca_bundle. extra is appended as it stands.
  static std::string DeploymentFor(const std::string& target, const std::string& ca_bundle,
                                   const std::string& extra = "");
  // Writes $HOME/.config/tallowin-cli/env.yaml with `env: <name>`.
  void WriteEnvYaml(const std::string& name);
  std::string ReadFile(const std::string& path) const;

  // The environment the tool runs with: a minimal one plus the sandbox's.
  std::map<std::string, std::string> Environment() const;

  // Starts the tool in the sandbox, to be driven at its prompts.
  std::unique_ptr<ToolProcess> Start(const std::vector<std::string>& args) const;

  // Runs the tool with args; stdin_text is written to its standard input
  // (then closed). timeout_s bounds the run (the process is killed after).
  ToolResult Run(const std::vector<std::string>& args, const std::string& stdin_text = "", int timeout_s = 60) const;
};

}  // namespace tallowin::testing
