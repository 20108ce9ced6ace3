// The remote shell beside ssh, in the same run: a keystroke's round trip
// (one byte in, its echo out) and bulk output (cat of 100 MiB).
//
// tallowin-cli runs `robot shell create` against the local platform (whose
// robot sessions are /bin/sh under pseudo-terminals); ssh reaches Debian's
// sshd on loopback, started here with a configuration and keys of its own.
// Both run under a pseudo-terminal of the benchmark's own.
//
// BM_KeystrokeIdleInTurn isolates the tool: beside the platform it runs the
// tool against a lean robot side (bench/lean_pty_robot.cc, alone in its
// process on one completion-queue thread), a socat relay from a raw terminal
// to TCP and on to a shell's terminal (the floor of any relay), ssh, and
// /bin/sh on the benchmark's own terminal (no relay at all), one keystroke to
// each in turn after a pause that lets every process fall idle; and the tool
// against the lean robot side kept to one CPU, and in its echoing form (no
// shell, no terminal).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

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

// Waits up to 5 s for a server to listen on a loopback port.
void WaitForPort(int port) {
  for (int i = 0; i < 50; i++) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (up) return;
    ::usleep(100000);
  }
}

// The ways into a shell that the benchmarks compare.
enum class Way {
  kPlatform,  // tallowin-cli against the local platform
  kLean,      // tallowin-cli against the lean robot side
  kLeanOne,   // tallowin-cli against the lean robot side kept to one CPU
  kEcho,      // tallowin-cli against the lean robot side echoing without a shell
  kSocat,     // socat from the raw terminal to TCP, socat from TCP to a shell's terminal
  kSsh,       // ssh to sshd on loopback
  kDirect,    // /bin/sh on the benchmark's terminal itself
};

const char* Name(Way way) {
  switch (way) {
    case Way::kPlatform: return "tallowin-cli";
    case Way::kLean: return "lean";
    case Way::kLeanOne: return "lean_one_cpu";
    case Way::kEcho: return "echo";
    case Way::kSocat: return "socat";
    case Way::kSsh: return "ssh";
    case Way::kDirect: return "direct";
  }
  return "?";
}

// The local platform, the lean robot, sshd, the socat listener, the payload
// and the ways into a shell.
struct World {
  std::string dir;
  pid_t platform = -1, lean = -1, lean_one = -1, echo = -1, sshd = -1, socat = -1;
  int socat_port = 0;
  Env tool_env, lean_env, lean_one_env, echo_env, ssh_env, shell_env;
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
    // The local platform and the lean robot side.
    Env plain;
    plain.vars["PATH"] = "/usr/bin:/bin";
    platform = StartReadyServer({BuildDir() + "/tools/platform/tallowin-platform", "--dir", dir + "/platform"}, plain);
    lean = StartReadyServer({BuildDir() + "/bench/lean-pty-robot", "--dir", dir + "/lean"}, plain);
    lean_one = StartReadyServer({BuildDir() + "/bench/lean-pty-robot", "--dir", dir + "/lean-one", "--one-cpu"}, plain);
    echo = StartReadyServer({BuildDir() + "/bench/lean-pty-robot", "--dir", dir + "/echo", "--echo"}, plain);
    std::filesystem::create_directories(dir + "/home/.config/tallowin-cli");
    std::filesystem::create_directories(dir + "/run");
    std::ofstream(dir + "/home/.config/tallowin-cli/env.yaml") << "env: TESTING\n";
    tool_env.vars = {{"PATH", "/usr/bin:/bin"},
                     {"HOME", dir + "/home"},
                     {"XDG_RUNTIME_DIR", dir + "/run"},
                     {"TERM", "xterm"},
                     {"TALLOWIN_CLI_DEPLOYMENT", dir + "/platform/deployment.yaml"}};
    lean_env = tool_env;
    lean_env.vars["TALLOWIN_CLI_DEPLOYMENT"] = dir + "/lean/deployment.yaml";
    lean_one_env = tool_env;
    lean_one_env.vars["TALLOWIN_CLI_DEPLOYMENT"] = dir + "/lean-one/deployment.yaml";
    echo_env = tool_env;
    echo_env.vars["TALLOWIN_CLI_DEPLOYMENT"] = dir + "/echo/deployment.yaml";
    // The shells that no robot side starts get what the robot's have.
    shell_env.vars = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"TERM", "xterm"}, {"PS1", "$ "}, {"LC_ALL", "C"}};
    // socat's robot side: a shell on a terminal of its own for each
    // connection, TCP_NODELAY as ssh and gRPC set it.
    socat_port = FreePort();
    socat =
        Spawn({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(socat_port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay",
               "EXEC:/bin/sh -i,pty,setsid,ctty,stderr"},
              shell_env);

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
    WaitForPort(port);
    WaitForPort(socat_port);
  }
  ~World() {
    for (pid_t pid : {socat, sshd, echo, lean_one, lean, platform}) Stop(pid);
    std::filesystem::remove_all(dir);
  }

  std::unique_ptr<PtyProgram> Shell(Way way) {
    std::vector<std::string> tool = {ToolPath(), "robot", "-r", platform::kDemoRobot, "shell", "create"};
    std::unique_ptr<PtyProgram> p;
    switch (way) {
      case Way::kPlatform: p = std::make_unique<PtyProgram>(tool, tool_env); break;
      case Way::kLean: p = std::make_unique<PtyProgram>(tool, lean_env); break;
      case Way::kLeanOne: p = std::make_unique<PtyProgram>(tool, lean_one_env); break;
      case Way::kEcho: p = std::make_unique<PtyProgram>(tool, echo_env); break;
      case Way::kSocat:
        p = std::make_unique<PtyProgram>(
            std::vector<std::string>{"/usr/bin/socat", "-,raw,echo=0",
                                     "TCP:127.0.0.1:" + std::to_string(socat_port) + ",nodelay"},
            shell_env);
        break;
      case Way::kSsh: p = std::make_unique<PtyProgram>(ssh_args, ssh_env); break;
      case Way::kDirect:
        // The prompt goes to standard error, which PtyProgram leaves out.
        p = std::make_unique<PtyProgram>(std::vector<std::string>{"/bin/sh", "-c", "exec /bin/sh -i 2>&1"}, shell_env);
        break;
    }
    try {
      p->ReadUntil("$ ", 20000);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(Name(way)) + ": " + e.what());
    }
    return p;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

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

// The q-quantile of the samples (reorders them).
double Quantile(std::vector<double>& v, double q) {
  if (v.empty()) return 0.0;
  auto at = v.begin() + static_cast<long>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

double MicrosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_KeystrokeRoundTrip(benchmark::State& state) {
  Way way = state.range(0) == 1 ? Way::kSsh : Way::kPlatform;
  auto shell = TheWorld().Shell(way);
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
  state.SetLabel(Name(way));
}
BENCHMARK(BM_KeystrokeRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both shells in one loop, a keystroke to each in turn, so that both meet the
// same moments of a busy machine; the medians and their ratio are reported.
void BM_KeystrokeRoundTripPaired(benchmark::State& state) {
  auto tool = TheWorld().Shell(Way::kPlatform);
  auto ssh = TheWorld().Shell(Way::kSsh);
  std::vector<double> tool_us, ssh_us;
  auto once = [](PtyProgram& shell, std::vector<double>& out) {
    auto start = std::chrono::steady_clock::now();
    shell.Write("x");
    shell.ReadUntil("x");
    out.push_back(MicrosSince(start));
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
  double t = Quantile(tool_us, 0.5), s = Quantile(ssh_us, 0.5);
  state.counters["tallowin_cli_median_us"] = t;
  state.counters["ssh_median_us"] = s;
  state.counters["ratio"] = s > 0 ? t / s : 0;
}
BENCHMARK(BM_KeystrokeRoundTripPaired)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every way into a shell in one loop, a keystroke to each in turn (the order
// rotating every round), each after a pause of range(0) ms in which every
// process falls idle: keystrokes as a person types them, not back to back,
// so that each one also pays for waking the threads it needs. The echoing
// robot side leaves out the robot's terminal and its reading thread, so
// that what remains is the tool, gRPC at both ends and the bench's own
// terminal. Reported per
// way: the median round trip and its quartiles, the relay's cost (the
// median less the direct shell's, which is the terminal's own echo), the
// ratio to ssh, and the context switches per keystroke of the program on
// the benchmark's terminal and of the robot side where it is a process of
// the benchmark's own (the lean robot, the local platform): voluntary ones
// (a thread blocked, to be woken again) and preemptions, counted from just
// before each pause to just after its echo.
void BM_KeystrokeIdleInTurn(benchmark::State& state) {
  const auto pause = std::chrono::milliseconds(state.range(0));
  World& w = TheWorld();
  struct Way_ {
    Way way;
    pid_t robot;
    std::unique_ptr<PtyProgram> shell;
    std::vector<double> us;
    Switches client, server;
  };
  std::vector<Way_> ways;
  for (auto [way, robot] : {std::pair{Way::kDirect, -1},
                            {Way::kSocat, -1},
                            {Way::kSsh, -1},
                            {Way::kLean, w.lean},
                            {Way::kLeanOne, w.lean_one},
                            {Way::kEcho, w.echo},
                            {Way::kPlatform, w.platform}}) {
    ways.push_back({way, robot, w.Shell(way), {}, {}, {}});
  }
  auto add = [](Switches& total, const Switches& before, const Switches& after) {
    total.voluntary += after.voluntary - before.voluntary;
    total.involuntary += after.involuntary - before.involuntary;
  };
  int64_t round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < ways.size(); i++) {
      Way_& x = ways[(i + static_cast<size_t>(round)) % ways.size()];
      Switches c0 = ContextSwitches(x.shell->pid()), s0 = x.robot > 0 ? ContextSwitches(x.robot) : Switches{};
      std::this_thread::sleep_for(pause);
      auto start = std::chrono::steady_clock::now();
      x.shell->Write("x");
      x.shell->ReadUntil("x");
      x.us.push_back(MicrosSince(start));
      add(x.client, c0, ContextSwitches(x.shell->pid()));
      if (x.robot > 0) add(x.server, s0, ContextSwitches(x.robot));
    }
    if (++round % 256 == 0) {
      state.PauseTiming();
      for (auto& x : ways) {
        if (x.way != Way::kEcho) ClearLine(*x.shell);  // the echo keeps no line
      }
      state.ResumeTiming();
    }
  }
  auto n = static_cast<double>(std::max<int64_t>(round, 1));
  double direct = 0, ssh = 0;
  for (auto& x : ways) {
    double med = Quantile(x.us, 0.5);
    if (x.way == Way::kDirect) direct = med;
    if (x.way == Way::kSsh) ssh = med;
  }
  for (auto& x : ways) {
    std::string name = Name(x.way);
    if (name == "tallowin-cli") name = "platform";
    double med = Quantile(x.us, 0.5);
    state.counters[name + "_us"] = med;
    state.counters[name + "_p25_us"] = Quantile(x.us, 0.25);
    state.counters[name + "_p75_us"] = Quantile(x.us, 0.75);
    if (x.way == Way::kDirect) continue;
    state.counters[name + "_relay_us"] = med - direct;
    if (x.way != Way::kSsh && ssh > 0) state.counters[name + "_per_ssh"] = med / ssh;
    state.counters[name + "_client_wakeups"] = static_cast<double>(x.client.voluntary) / n;
    state.counters[name + "_client_preempted"] = static_cast<double>(x.client.involuntary) / n;
    if (x.robot > 0) {
      state.counters[name + "_robot_wakeups"] = static_cast<double>(x.server.voluntary) / n;
      state.counters[name + "_robot_preempted"] = static_cast<double>(x.server.involuntary) / n;
    }
  }
}
BENCHMARK(BM_KeystrokeIdleInTurn)->Arg(3)->Arg(20)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BulkOutput(benchmark::State& state) {
  Way way = state.range(0) == 1 ? Way::kSsh : Way::kPlatform;
  auto shell = TheWorld().Shell(way);
  std::string cmd = "cat " + TheWorld().dir + "/payload; echo DONE$((40+2))\r";
  for (auto _ : state) {
    shell->Write(cmd);
    shell->ReadUntil("DONE42");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
  state.SetLabel(Name(way));
}
BENCHMARK(BM_BulkOutput)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same output through both shells in turn, each timed on its own.
void BM_BulkOutputPaired(benchmark::State& state) {
  auto tool = TheWorld().Shell(Way::kPlatform);
  auto ssh = TheWorld().Shell(Way::kSsh);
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
