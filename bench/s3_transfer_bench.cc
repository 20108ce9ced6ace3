// Upload and download throughput of the tool's data-record transfers against
// a running S3-protocol server (bench/s3_compare.sh starts one and compares
// with other clients): the upload as `s3 put` sends a file (packed first from
// 100 MiB on) and the download as `s3 get` fetches one. Settings from the
// environment:
//   S3_BENCH_ENDPOINT, S3_BENCH_AK, S3_BENCH_SK, S3_BENCH_BUCKET,
//   S3_BENCH_FILE (the source file), S3_BENCH_OUT (where downloads go),
//   S3_BENCH_TMP (the folder of the packed archive, default /tmp/),
//   S3_BENCH_OBJECT (the object downloaded, default bench/obj.bin).
// BM_Pack packs S3_BENCH_FILE alone (no server): the archive an upload of it
// would send, written to S3_BENCH_TMP.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/s3/transfer.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

tallowin::cli::s3::S3Token Token(const std::string& key) {
  return {Env("S3_BENCH_AK"), Env("S3_BENCH_SK"), Env("S3_BENCH_ENDPOINT"), Env("S3_BENCH_BUCKET"), key};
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
  tallowin::cli::s3::Tuning tuning;
  if (!Env("S3_BENCH_TMP").empty()) tuning.tmp_dir = Env("S3_BENCH_TMP");
  for (auto _ : state) {
    tallowin::Error err =
        tallowin::cli::s3::UploadToS3(src, Token("bench/tool.tar.gz"), "tool-archive", std::cout, tuning);
    if (err) state.SkipWithError(err.message().c_str());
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
    std::string key = Env("S3_BENCH_OBJECT").empty() ? "bench/obj.bin" : Env("S3_BENCH_OBJECT");
    tallowin::Error err = tallowin::cli::s3::downloadfroms3(Token(key), out, size, std::cout);
    if (quiet == nullptr || err) state.SkipWithError(err ? err.message().c_str() : "no /dev/null");
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_Pack(benchmark::State& state) {
  std::string src = Env("S3_BENCH_FILE");
  if (src.empty()) {
    state.SkipWithError("S3_BENCH_FILE must be set");
    return;
  }
  std::string tmp = Env("S3_BENCH_TMP").empty() ? "/tmp/" : Env("S3_BENCH_TMP");
  std::string name = "tallowin-pack-bench-" + std::to_string(::getpid());
  for (auto _ : state) {
    auto archive = tallowin::cli::s3::tarFile(src, name, tmp);
    if (!archive.ok()) {
      state.SkipWithError(archive.error().message().c_str());
      break;
    }
    ::unlink(archive->c_str());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(src));
}

BENCHMARK(BM_Pack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
