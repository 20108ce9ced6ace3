// What the benchmarks against the local platform share: the platform
// process in a temporary folder with the tool's sandbox beside it, a TLS
// channel to it as a bare client opens one, and whole-process runs measured
// by the kernel's account of the child.
#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/robot_bench_support.h"

namespace tallowin::bench {

// A channel with the same credentials as the tool's: TLS, the CA's
// certificate as the only root.
inline std::shared_ptr<grpc::Channel> DialTls(const std::string& target, const std::string& ca) {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = ReadAll(ca);
  return grpc::CreateChannel(target, grpc::SslCredentials(ssl));
}

// tallowin-platform serving from a temporary folder of its own, and the
// tool's sandbox pointed at it. extra: more arguments of the platform.
struct LocalPlatform {
  std::string dir;
  std::string target;  // "localhost:<port>"
  std::string ca;      // the CA bundle the deployment file names
  pid_t pid = -1;
  Env env;  // the tool's sandbox

  explicit LocalPlatform(const char* prefix, const std::vector<std::string>& extra = {}) {
    dir = TempDir(prefix);
    Env penv;
    penv.vars = {{"PATH", "/usr/bin:/bin"}};
    std::vector<std::string> args = {BuildDir() + "/tools/platform/tallowin-platform", "--dir", dir + "/platform"};
    args.insert(args.end(), extra.begin(), extra.end());
    int port = 0;
    pid = StartReadyServer(args, penv, &port);
    target = "localhost:" + std::to_string(port);
    ca = dir + "/platform/ca.pem";
    std::string deployment = ReadAll(dir + "/platform/deployment.yaml");
    size_t at = deployment.find("ca_bundle: ");
    if (at != std::string::npos) ca = deployment.substr(at + 11, deployment.find('\n', at) - at - 11);
    env = ToolEnv(dir, dir + "/platform/deployment.yaml");
  }
  ~LocalPlatform() {
    Stop(pid);
    std::filesystem::remove_all(dir);
  }
  LocalPlatform(const LocalPlatform&) = delete;
  LocalPlatform& operator=(const LocalPlatform&) = delete;
};

// One whole-process run: its wall time, the CPU time and peak resident set
// the kernel counted for it, and whether it exited 0.
struct ProcessRun {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kib = 0;
};

// A child forked from a large process is charged that process's resident
// set as its own peak (the kernel keeps the high-water mark of the memory it
// had before exec), so the runs are measured by a small process: this
// program started afresh with --measured-run, which runs the command, waits
// for it and writes "<status> <wall s> <cpu s> <peak KiB>" into a file. A
// benchmark using RunMeasured calls MeasuredRunMain first in its main.
inline int MeasuredRunMain(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "--measured-run") return -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  std::ofstream(argv[2]) << code << ' ' << wall << ' ' << secs(ru.ru_utime) + secs(ru.ru_stime) << ' ' << ru.ru_maxrss
                         << '\n';
  return code;
}

// Runs args to the end with standard output and error into the files named
// (empty: /dev/null), measured through --measured-run.
inline ProcessRun RunMeasured(const std::vector<std::string>& args, const Env& env, const std::string& out_path,
                              const std::string& err_path) {
  auto open_out = [](const std::string& p) {
    return p.empty() ? -1 : ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  };
  std::string report = TempDir("tallowin-measured-run") + "/run";
  std::vector<std::string> wrapped = {"/proc/self/exe", "--measured-run", report};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  int out = open_out(out_path), err = open_out(err_path);
  pid_t pid = Spawn(wrapped, env, -1, out, err);
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  ::waitpid(pid, nullptr, 0);
  ProcessRun r;
  int code = -1;
  std::ifstream(report) >> code >> r.wall_s >> r.cpu_s >> r.peak_rss_kib;
  std::filesystem::remove_all(std::filesystem::path(report).parent_path());
  r.ok = code == 0;
  return r;
}

}  // namespace tallowin::bench
