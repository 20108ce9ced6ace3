// Cost of one log line: formatting alone, and formatting plus the write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "robot-libs/log/log.h"

namespace tallowin::log {
namespace {

void BM_Sprintf(benchmark::State& state) {
  const std::string name = "robot-7";
  // Sprintf takes the std::string itself for %s, which C's printf family cannot, and the arguments
  // are ready before the loop, so only the formatting is timed.
  for (auto _ : state) benchmark::DoNotOptimize(Sprintf("connect %s at %d: %5.2f", name, 443, 0.5));
}
BENCHMARK(BM_Sprintf);

void BM_CustomFormatterLine(benchmark::State& state) {
  CustomFormatter f;
  const Entry entry{Level::kInfo, "hello 5", {{"CODE_FILE", "cli/connect.cc"}, {"CODE_LINE", "42"}}};
  for (auto _ : state) benchmark::DoNotOptimize(f.Format(entry));
}
BENCHMARK(BM_CustomFormatterLine);

void BM_LoggerLineToDevNull(benchmark::State& state) {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  LoggerOptions o;
  o.cgroup_path = "/nonexistent";
  o.stderr_fd = fd;
  auto logger = NewLogger(o);
  for (auto _ : state) logger->Logf(Level::kInfo, "hello %d", 5);
  ::close(fd);
}
// Each benchmark thread runs the whole function, so the run with four threads has four descriptors
// and four loggers, not one logger under contention.
BENCHMARK(BM_LoggerLineToDevNull)->Threads(1)->Threads(4);

}  // namespace
}  // namespace tallowin::log

BENCHMARK_MAIN();
