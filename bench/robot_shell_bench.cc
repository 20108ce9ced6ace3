// The remote shell beside ssh, in the same run: a keystroke's round trip
// (one byte in, its echo out) and bulk output (cat of 100 MiB).
//
// tallowin-cli runs `robot shell create` against the local platform (whose
// robot sessions are /bin/sh under pseudo-terminals); ssh reaches Debian's
// sshd on loopback, started here with a configuration and keys of its own.
// Both run under a pseudo-terminal of the benchmark's own.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/robot_bench_support.h"
#include "tools/platform/platform.h"

namespace tallowin::bench {
namespace {

constexpr size_t kPayload = 100u << 20;

int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The local platform, sshd, the payload and the two ways into a shell.
struct World {
  std::string dir;
  pid_t platform = -1, sshd = -1;
  Env tool_env, ssh_env;
  std::vector<std::string> ssh_args;

  World() {
    dir = TempDir("tallowin-shell-bench");
    // The payload: 100 MiB of text lines.
    {
      std::string line(63, 'x');
      line += '\n';
      std::ofstream out(dir + "/payload");
      for (size_t n = 0; n < kPayload; n += line.size()) out << line;
    }
    // The local platform.
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    Env plain;
    plain.vars["PATH"] = "/usr/bin:/bin";
    platform =
        Spawn({BuildDir() + "/tools/platform/tallowin-platform", "--dir", dir + "/platform"}, plain, -1, ready[1]);
    ::close(ready[1]);
    char buf[64] = {};
    if (::read(ready[0], buf, sizeof buf - 1) <= 0) throw std::runtime_error("the local platform did not start");
    ::close(ready[0]);
    std::filesystem::create_directories(dir + "/home/.config/tallowin-cli");
    std::filesystem::create_directories(dir + "/run");
    std::ofstream(dir + "/home/.config/tallowin-cli/env.yaml") << "env: TESTING\n";
    tool_env.vars = {{"PATH", "/usr/bin:/bin"},
                     {"HOME", dir + "/home"},
                     {"XDG_RUNTIME_DIR", dir + "/run"},
                     {"TERM", "xterm"},
                     {"TALLOWIN_CLI_DEPLOYMENT", dir + "/platform/deployment.yaml"}};

    // sshd on loopback with keys made now.
    int port = FreePort();
    if (!Run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key") ||
        !Run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/user_key") ||
        !Run("cp " + dir + "/user_key.pub " + dir + "/authorized_keys")) {
      throw std::runtime_error("ssh-keygen failed");
    }
    std::filesystem::create_directories("/run/sshd");  // Debian's privilege-separation folder
    std::ofstream(dir + "/sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir
                                        << "/host_key\nAuthorizedKeysFile " << dir << "/authorized_keys\nPidFile "
                                        << dir
                                        << "/sshd.pid\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                                           "PasswordAuthentication no\nPrintMotd no\nPrintLastLog no\n";
    sshd = Spawn({"/usr/sbin/sshd", "-D", "-f", dir + "/sshd_config"}, plain);
    std::string user = std::getenv("USER") != nullptr ? std::getenv("USER") : "root";
    ssh_args = {"/usr/bin/ssh",
                "-tt",
                "-q",
                "-i",
                dir + "/user_key",
                "-o",
                "StrictHostKeyChecking=no",
                "-o",
                "UserKnownHostsFile=/dev/null",
                "-o",
                "BatchMode=yes",
                "-p",
                std::to_string(port),
                user + "@127.0.0.1",
                "PS1='$ ' exec /bin/sh -i"};
    ssh_env.vars = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir + "/home"}, {"TERM", "xterm"}};
    for (int i = 0; i < 50; i++) {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(s);
      if (up) break;
      ::usleep(100000);
    }
  }
  ~World() {
    Stop(sshd);
    Stop(platform);
    std::filesystem::remove_all(dir);
  }

  std::unique_ptr<PtyProgram> Shell(bool ssh) {
    auto p = ssh ? std::make_unique<PtyProgram>(ssh_args, ssh_env)
                 : std::make_unique<PtyProgram>(
                       std::vector<std::string>{ToolPath(), "robot", "-r", platform::kDemoRobot, "shell", "create"},
                       tool_env);
    p->ReadUntil("$ ");
    return p;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

const char* Name(bool ssh) { return ssh ? "ssh" : "tallowin-cli"; }

// Kills the shell's input line before the terminal's line fills up.
void ClearLine(PtyProgram& shell) {
  shell.Write("\x15");
  shell.Write("echo cleared\r");
  shell.ReadUntil("cleared\r\n$ ");
}

// Runs both in turn, the first going first on even rounds, so that neither
// always meets the machine right after the other.
template <typename A, typename B>
void InTurn(int64_t round, A&& a, B&& b) {
  if (round % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}

void BM_KeystrokeRoundTrip(benchmark::State& state) {
  bool ssh = state.range(0) == 1;
  auto shell = TheWorld().Shell(ssh);
  int64_t n = 0;
  for (auto _ : state) {
    shell->Write("x");
    shell->ReadUntil("x");
    if (++n % 512 == 0) {
      state.PauseTiming();
      ClearLine(*shell);
      state.ResumeTiming();
    }
  }
  state.SetLabel(Name(ssh));
}
BENCHMARK(BM_KeystrokeRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both shells in one loop, a keystroke to each in turn, so that both meet the
// same moments of a busy machine; the medians and their ratio are reported.
void BM_KeystrokeRoundTripPaired(benchmark::State& state) {
  auto tool = TheWorld().Shell(false);
  auto ssh = TheWorld().Shell(true);
  std::vector<double> tool_us, ssh_us;
  auto once = [](PtyProgram& shell, std::vector<double>& out) {
    auto start = std::chrono::steady_clock::now();
    shell.Write("x");
    shell.ReadUntil("x");
    out.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  };
  int64_t n = 0;
  for (auto _ : state) {
    InTurn(
        n, [&] { once(*tool, tool_us); }, [&] { once(*ssh, ssh_us); });
    if (++n % 512 == 0) {
      state.PauseTiming();
      ClearLine(*tool);
      ClearLine(*ssh);
      state.ResumeTiming();
    }
  }
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  double t = median(tool_us), s = median(ssh_us);
  state.counters["tallowin_cli_median_us"] = t;
  state.counters["ssh_median_us"] = s;
  state.counters["ratio"] = s > 0 ? t / s : 0;
}
BENCHMARK(BM_KeystrokeRoundTripPaired)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BulkOutput(benchmark::State& state) {
  bool ssh = state.range(0) == 1;
  auto shell = TheWorld().Shell(ssh);
  std::string cmd = "cat " + TheWorld().dir + "/payload; echo DONE$((40+2))\r";
  for (auto _ : state) {
    shell->Write(cmd);
    shell->ReadUntil("DONE42");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
  state.SetLabel(Name(ssh));
}
BENCHMARK(BM_BulkOutput)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same output through both shells in turn, each timed on its own.
void BM_BulkOutputPaired(benchmark::State& state) {
  auto tool = TheWorld().Shell(false);
  auto ssh = TheWorld().Shell(true);
  std::string cmd = "cat " + TheWorld().dir + "/payload; echo DONE$((40+2))\r";
  double tool_s = 0, ssh_s = 0;
  auto once = [&](PtyProgram& shell, double& total) {
    auto start = std::chrono::steady_clock::now();
    shell.Write(cmd);
    shell.ReadUntil("DONE42");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int64_t n = 0;
  for (auto _ : state)
    InTurn(
        n++, [&] { once(*tool, tool_s); }, [&] { once(*ssh, ssh_s); });
  double bytes = static_cast<double>(state.iterations()) * kPayload / 1e6;
  state.counters["tallowin_cli_MB_per_s"] = tool_s > 0 ? bytes / tool_s : 0;
  state.counters["ssh_MB_per_s"] = ssh_s > 0 ? bytes / ssh_s : 0;
  state.counters["ratio"] = tool_s > 0 ? ssh_s / tool_s : 0;
}
BENCHMARK(BM_BulkOutputPaired)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallowin::bench
