/*
 * Starts the tool as a child process with piped standard streams and collects its output and exit
 * status. Spawn does the fork and exec for both ways of use: Sandbox::Run feeds fixed input and
 * reads to the end in one call, while Sandbox::Start returns a ToolProcess for a dialogue of Write
 * and ReadUntil calls closed by Finish. Sandbox prepares the folders and the variables, and
 * computes the child's environment anew at each start, so changes to env affect only later runs.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "robot-libs/env/env.h"
#include "tests/support/pki.h"

extern char** environ;

namespace tallowin::testing {

// The variable of this name wins at run time; unset or empty, it gives way to the path compiled in
// under the same name.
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
  // Processes started before this call keep the deployment they were given.
  env["TALLOWIN_CLI_DEPLOYMENT"] = path;
}

std::string Sandbox::DeploymentFor(const std::string& target, const std::string& ca_bundle, const std::string& extra) {
  std::ostringstream y;
  y << "ca_bundle: " << ca_bundle << "\n";
  y << "environments:\n";
  for (const char* e : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
    y << "  " << e << ":\n";
    // The settings come from the endpoint table itself, so an entry added there appears in test
    // deployments without a change here.
    for (const auto& row : env::kEndpointTable) y << "    " << row.setting << ": " << target << "\n";
    // The customer API server that the customer transfers reach by number.
    y << "    customer_endpoint: " << target << "\n";
  }
  y << extra;
  return y.str();
}

void Sandbox::WriteEnvYaml(const std::string& name) {
  std::string folder = home + "/.config/tallowin-cli";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/env.yaml", std::ios::trunc) << "env: " << name << "\n";
}

// The path is used as given, not taken relative to the sandbox. A file that cannot be opened reads
// as "".
std::string Sandbox::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

struct Spawned {
  pid_t pid;
  int in, out, err;  // our ends of the child's standard input, output, error
};

// Starts bin (a path, or a name looked up on PATH) with args and exactly env,
// in cwd, with piped standard streams and, unless 0, address_space bytes of
// address space at most.
Spawned Spawn(const std::string& bin, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd, size_t address_space) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other children. If one of them inherited the
  // writing end of this child's input, closing ours would not give end of file. dup2 clears the
  // flag on the copies at 0, 1 and 2, so those survive the exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The argument and environment arrays are built before the fork, because a child forked from a
  // process with threads should not allocate memory. Each list of strings is complete before
  // pointers into it are taken, since growing it could move them.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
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
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    // Set in the child, so the test process keeps its own limit; with the hard limit lowered too,
    // an unprivileged tool cannot raise it again.
    if (address_space != 0) {
      rlimit limit{address_space, address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    ::execvpe(bin.c_str(), argv.data(), envp.data());
    // Reached only when the exec fails. As in a shell, 127 means the program could not be started,
    // and 126 above means its set-up failed.
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored by now, so writing to a child that has gone fails with EPIPE instead of
  // killing the test.
  return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

// Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ToolProcess::ToolProcess(const std::string& bin, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& cwd, size_t address_space) {
  Spawned s = Spawn(bin, args, env, cwd, address_space);
  pid_ = s.pid;
  in_ = s.in;
  out_ = s.out;
  err_ = s.err;
}

ToolProcess::~ToolProcess() {
  // Finish sets pid_ to -1 after reaping, so a number the system may have reused is not signalled
  // here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string ToolProcess::ReadUntil(const std::string& marker, int timeout_s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // The search covers everything printed since the start, so a marker already seen matches at
  // once. When time runs out or output ends, the text comes back without the marker and the caller
  // has to check.
  while (out_text_.find(marker) == std::string::npos && Pump(deadline)) {
  }
  return out_text_;
}

void ToolProcess::Write(const std::string& text) {
  size_t off = 0;
  // A pipe may take only part of the text, so the rest is offered again. After CloseInput the loop
  // does not run and the text is dropped.
  while (in_ >= 0 && off < text.size()) {
    ssize_t n = ::write(in_, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write to the child");
    off += static_cast<size_t>(n);
  }
}

void ToolProcess::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

ToolResult ToolProcess::Finish(int timeout_s) {
  // Closing input first lets a tool that reads to end of file finish.
  CloseInput();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (Pump(deadline)) {
  }
  if (std::chrono::steady_clock::now() >= deadline) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  ToolResult r;
  r.status = StatusOf(status);
  r.out = out_text_;
  r.err = err_text_;
  return r;
}

// One round of waiting and reading. False means both streams have ended or the time is up; a poll
// that timed out or was interrupted still gives true, and the next call checks the clock.
bool ToolProcess::Pump(std::chrono::steady_clock::time_point deadline) {
  if (out_ < 0 && err_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (::poll(fds, n, static_cast<int>(left.count())) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // A hang-up is read like data, as output may still be buffered; the stream counts as ended
    // only when read returns 0 or fails.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[8192];
    ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    bool is_out = fds[i].fd == out_;
    if (got > 0) {
      (is_out ? out_text_ : err_text_).append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      (is_out ? out_ : err_) = -1;
    }
  }
  return true;
}

std::map<std::string, std::string> Sandbox::Environment() const {
  std::map<std::string, std::string> vars;
  for (const char* keep : {"PATH", "LANG", "TZ", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) vars[keep] = v;
  }
  vars["HOME"] = home;
  vars["XDG_RUNTIME_DIR"] = runtime_dir;
  // Applied last, so a test's own settings override both the inherited variables and the sandbox's
  // folders.
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  return vars;
}

std::unique_ptr<ToolProcess> Sandbox::Start(const std::vector<std::string>& args) const {
  return std::make_unique<ToolProcess>(ToolBinary(), args, Environment(), dir, address_space);
}

ToolResult Sandbox::Run(const std::vector<std::string>& args, const std::string& stdin_text, int timeout_s) const {
  Spawned child = Spawn(ToolBinary(), args, Environment(), dir, address_space);
  pid_t pid = child.pid;
  int out_pipe[2] = {child.out, -1};
  int err_pipe[2] = {child.err, -1};
  size_t written = 0;
  int in_fd = child.in;
  // With no input the tool sees end of file at once. Otherwise the pipe is made non-blocking,
  // since a large write could stall even after poll reports room.
  if (stdin_text.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  ToolResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  bool out_open = true, err_open = true;
  // Input and both outputs are served in one loop. Writing all the input first could deadlock,
  // with the tool blocked on a full output pipe while this side waits for it to read.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) {
      fds[n] = {out_pipe[0], POLLIN, 0};
      out_i = n++;
    }
    if (err_open) {
      fds[n] = {err_pipe[0], POLLIN, 0};
      err_i = n++;
    }
    if (in_fd >= 0) {
      fds[n] = {in_fd, POLLOUT, 0};
      in_i = n++;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      // What was read so far stays in the result, and the status becomes 137 if the kill ended the
      // tool.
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
      // The tool no longer reads its input. Counting the rest as written closes the pipe below,
      // while the loop goes on collecting output.
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = stdin_text.size();
      if (written >= stdin_text.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  // Still open when the outputs ended, or time ran out, before all input was taken.
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = StatusOf(status);
  return r;
}

}  // namespace tallowin::testing
