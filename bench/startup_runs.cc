// Whole-process start-up of several commands side by side: each round runs
// every command once, in turn, so that what the machine does meanwhile falls
// on all of them alike. For each command it prints the median and the lowest
// wall time, the median processor time (user and system, from wait4's usage:
// the steadier figure on a busy machine, as it leaves out the time spent
// waiting for a processor) and the mean minor and major page faults.
// Standard input, output and error are /dev/null; a command that fails is
// reported.
//
// Usage: startup-runs [--runs N] [--warmup N] COMMAND...
//        (each COMMAND one argument, its words split at spaces)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string text;
  std::vector<std::string> words;
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  long minor_faults = 0;
  long major_faults = 0;
  int failures = 0;
};

// One run; false when the command could not start or did not exit 0.
bool RunOnce(Command& c, bool counted) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& w : c.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "startup-runs: %s: %s\n", argv[0], std::strerror(rc));
    return false;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  auto end = std::chrono::steady_clock::now();
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (counted) {
    c.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    c.cpu_ms.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    c.minor_faults += usage.ru_minflt;
    c.major_faults += usage.ru_majflt;
    if (!ok) ++c.failures;
  }
  return ok;
}

int ParseCount(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 100000) {
    std::fprintf(stderr, "startup-runs: not a count: %s\n", text);
    std::exit(2);
  }
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  int warmup = 20;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--runs" || arg == "--warmup") && i + 1 < argc) {
      (arg == "--runs" ? runs : warmup) = ParseCount(argv[++i]);
      continue;
    }
    Command c;
    c.text = arg;
    std::istringstream words(arg);
    for (std::string w; words >> w;) c.words.push_back(w);
    if (c.words.empty()) continue;
    // The table names a program by its file name.
    std::size_t slash = c.words[0].rfind('/');
    if (slash != std::string::npos) c.text = arg.substr(arg.find(c.words[0]) + slash + 1);
    commands.push_back(std::move(c));
  }
  if (commands.empty()) {
    std::fprintf(stderr, "usage: startup-runs [--runs N] [--warmup N] COMMAND...\n");
    return 2;
  }
  for (int r = 0; r < warmup; ++r) {
    for (Command& c : commands) {
      if (!RunOnce(c, false)) {
        std::fprintf(stderr, "startup-runs: '%s' failed\n", c.text.c_str());
        return 1;
      }
    }
  }
  for (int r = 0; r < runs; ++r) {
    for (Command& c : commands) RunOnce(c, true);
  }
  // The multiples are of the first command's median and lowest time; on a
  // busy machine the lowest times are the steadier comparison.
  std::printf("| command | median ms | × | lowest ms | × | cpu ms | × | minor faults | major faults |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  double base_median = 0, base_lowest = 0, base_cpu = 0;
  for (Command& c : commands) {
    std::sort(c.ms.begin(), c.ms.end());
    double median = c.ms[c.ms.size() / 2];
    double lowest = c.ms.front();
    std::sort(c.cpu_ms.begin(), c.cpu_ms.end());
    double cpu = c.cpu_ms[c.cpu_ms.size() / 2];
    if (base_median == 0) {
      base_median = median;
      base_lowest = lowest;
      base_cpu = cpu;
    }
    std::printf("| %s | %.2f | %.1f | %.2f | %.1f | %.2f | %.1f | %.0f | %.1f |\n", c.text.c_str(), median,
                median / base_median, lowest, lowest / base_lowest, cpu, cpu / base_cpu,
                static_cast<double>(c.minor_faults) / runs, static_cast<double>(c.major_faults) / runs);
  }
  int failed = 0;
  for (const Command& c : commands) {
    if (c.failures > 0) {
      std::fprintf(stderr, "startup-runs: '%s' failed %d of %d runs\n", c.text.c_str(), c.failures, runs);
      failed = 1;
    }
  }
  return failed;
}
