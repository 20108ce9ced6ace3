#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/pki.h"

extern char** environ;

namespace tallowin::testing {

std::string ToolBinary() {
  const char* p = std::getenv("TALLOWIN_BINARY");
  return (p != nullptr && *p != '\0') ? p : TALLOWIN_BINARY;
}

Sandbox::Sandbox() {
  dir = MakeTempDir("tallowin-sandbox");
  home = dir + "/home";
  runtime_dir = dir + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime_dir);
  ::chmod(runtime_dir.c_str(), 0700);
  // No deployment unless a test writes one.
  env["TALLOWIN_CLI_DEPLOYMENT"] = dir + "/no-deployment.yaml";
}

void Sandbox::WriteDeployment(const std::string& yaml) {
  std::string path = dir + "/deployment.yaml";
  std::ofstream(path, std::ios::trunc) << yaml;
  env["TALLOWIN_CLI_DEPLOYMENT"] = path;
}

std::string Sandbox::DeploymentFor(const std::string& target, const std::string& ca_bundle, const std::string& extra) {
  std::ostringstream y;
  y << "ca_bundle: " << ca_bundle << "\n";
  y << "environments:\n";
  for (const char* e : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
    y << "  " << e << ":\n";
    for (const char* k : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server", "customer_api_server"}) {
      y << "    " << k << ": " << target << "\n";
    }
  }
  y << extra;
  return y.str();
}

void Sandbox::WriteEnvYaml(const std::string& name) {
  std::string folder = home + "/.config/tallowin-cli";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/env.yaml", std::ios::trunc) << "env: " << name << "\n";
}

std::string Sandbox::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ToolResult Sandbox::Run(const std::vector<std::string>& args, const std::string& stdin_text, int timeout_s) const {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The child's environment: a minimal one plus the sandbox's.
  std::map<std::string, std::string> vars;
  for (const char* keep : {"PATH", "LANG", "TZ", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) vars[keep] = v;
  }
  vars["HOME"] = home;
  vars["XDG_RUNTIME_DIR"] = runtime_dir;
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string bin = ToolBinary();
  std::vector<std::string> argv_strings{bin};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (stdin_text.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  ToolResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    int rc = ::poll(fds, n, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    char buf[65536];
    auto drain = [&](int idx, int fd, std::string& dst, bool& open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        dst.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    };
    drain(out_i, out_pipe[0], r.out, out_open);
    drain(err_i, err_pipe[0], r.err, err_open);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = stdin_text.size();
      if (written >= stdin_text.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.status = 128 + WTERMSIG(status);
  }
  return r;
}

}  // namespace tallowin::testing
