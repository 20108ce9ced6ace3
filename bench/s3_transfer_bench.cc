// Upload and download throughput of the tool's object-storage transfers
// against a running S3-protocol server (bench/s3_compare.sh starts one and
// compares with other clients). Settings from the environment:
//   S3_BENCH_ENDPOINT, S3_BENCH_AK, S3_BENCH_SK, S3_BENCH_BUCKET,
//   S3_BENCH_FILE (the source file), S3_BENCH_OUT (where downloads go).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/s3/transfer.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

tallowin::cli::s3::S3Token Token() {
  return {Env("S3_BENCH_AK"), Env("S3_BENCH_SK"), Env("S3_BENCH_ENDPOINT"), Env("S3_BENCH_BUCKET"), "bench/tool.bin"};
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_Upload(benchmark::State& state) {
  std::string src = Env("S3_BENCH_FILE");
  if (Env("S3_BENCH_ENDPOINT").empty() || src.empty()) {
    state.SkipWithError("S3_BENCH_ENDPOINT and S3_BENCH_FILE must be set (bench/s3_compare.sh)");
    return;
  }
  for (auto _ : state) {
    int fd = ::open(src.c_str(), O_RDONLY);
    tallowin::s3::FdReader reader(fd);
    auto v = tallowin::cli::s3::MultipartUploadObject(Token(), reader, src);
    ::close(fd);
    if (!v.ok()) state.SkipWithError(v.error().message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(src));
}

void BM_Download(benchmark::State& state) {
  std::string out = Env("S3_BENCH_OUT");
  if (Env("S3_BENCH_ENDPOINT").empty() || out.empty()) {
    state.SkipWithError("S3_BENCH_ENDPOINT and S3_BENCH_OUT must be set (bench/s3_compare.sh)");
    return;
  }
  int64_t size = FileSize(Env("S3_BENCH_FILE"));
  for (auto _ : state) {
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the progress lines
    tallowin::Error err = tallowin::cli::s3::downloadfroms3(Token(), out, size);
    if (quiet == nullptr || err) state.SkipWithError(err ? err.message().c_str() : "no /dev/null");
  }
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_Upload)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
