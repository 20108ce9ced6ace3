// What the robot benchmarks share: the built programs, child processes, a
// temporary folder and a program running under a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallowin::bench {

// The build folder: the parent of the folder holding this benchmark.
inline std::string BuildDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}
inline std::string ToolPath() {
  const char* p = std::getenv("TALLOWIN_BINARY");
  return p != nullptr && *p != '\0' ? p : BuildDir() + "/cmd/tallowin-cli";
}

inline std::string TempDir(const char* prefix) {
  std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return templ;
}

struct Env {
  std::map<std::string, std::string> vars;
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
  }
};

// The tool's own sandbox under dir: a HOME whose env.yaml selects TESTING,
// a runtime folder, UTC, and the deployment file given.
inline Env ToolEnv(const std::string& dir, const std::string& deployment) {
  std::filesystem::create_directories(dir + "/home/.config/tallowin-cli");
  std::filesystem::create_directories(dir + "/run");
  std::ofstream(dir + "/home/.config/tallowin-cli/env.yaml") << "env: TESTING\n";
  Env env;
  env.vars = {{"PATH", "/usr/bin:/bin"},
              {"HOME", dir + "/home"},
              {"XDG_RUNTIME_DIR", dir + "/run"},
              {"TZ", "UTC"},
              {"TALLOWIN_CLI_DEPLOYMENT", deployment}};
  return env;
}

// Starts argv with the given environment; stdout_fd/stdin_fd/stderr_fd
// replace the child's (-1: /dev/null).
inline pid_t Spawn(const std::vector<std::string>& args, const Env& env, int stdin_fd = -1, int stdout_fd = -1,
                   int stderr_fd = -1, bool new_session = false, int ctty = -1) {
  std::vector<std::string> env_s = env.Strings();
  std::vector<char*> envp, argv;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_c = args;
  for (auto& s : args_c) argv.push_back(s.data());
  argv.push_back(nullptr);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (new_session) ::setsid();
    if (ctty >= 0) ::ioctl(ctty, TIOCSCTTY, 0);
    ::dup2(stdin_fd >= 0 ? stdin_fd : devnull, 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : devnull, 1);
    ::dup2(stderr_fd >= 0 ? stderr_fd : devnull, 2);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(devnull);
  return pid;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts a server that prints "ready <port>" on its first line once it
// serves, and gives its process id and the port.
inline pid_t StartReadyServer(const std::vector<std::string>& args, const Env& env, int* port = nullptr) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_t pid = Spawn(args, env, -1, ready[1]);
  ::close(ready[1]);
  std::string line;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ready[0]);
  int p = 0;
  if (std::sscanf(line.c_str(), "ready %d", &p) != 1) {
    Stop(pid);
    throw std::runtime_error(args[0] + " did not start: " + line);
  }
  if (port != nullptr) *port = p;
  return pid;
}

// How often the threads of a process have given up the CPU, summed over the
// threads alive now: voluntary switches (it blocked, to be woken again) and
// involuntary ones (it was preempted).
struct Switches {
  long voluntary = 0, involuntary = 0;
};
inline Switches ContextSwitches(pid_t pid) {
  Switches total;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.voluntary += std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total.involuntary += std::atol(line.c_str() + 27);
    }
  }
  return total;
}

// A program on a pseudo-terminal of its own (its controlling terminal).
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& args, const Env& env) {
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    pid_ = Spawn(args, env, slave_, slave_, -1, true, slave_);
    ::close(slave_);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  pid_t pid() const { return pid_; }

  ~PtyProgram() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(master_);
  }

  void Write(const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = ::write(master_, text.data() + off, text.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p = {master_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else {
        throw std::runtime_error("write to the terminal failed");
      }
    }
  }

  // Reads until the output since the last call holds want; returns the bytes read.
  size_t ReadUntil(const std::string& want, int timeout_ms = 120000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t total = 0;
    std::string tail;
    static thread_local std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t n = ::read(master_, buf.data(), buf.size());
      if (n > 0) {
        total += static_cast<size_t>(n);
        tail.append(buf.data(), static_cast<size_t>(n));
        if (tail.find(want) != std::string::npos) return total;
        if (tail.size() > want.size()) tail.erase(0, tail.size() - want.size());
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) throw std::runtime_error("terminal closed");
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("timed out waiting for \"" + want + "\"");
      pollfd p = {master_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

}  // namespace tallowin::bench
