// The configuration values' converters on large inputs that once took
// quadratic time: a long hexadecimal integer, many keys one way and the
// other. Each case grows its input tenfold so that the scaling shows.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/config_manage/convert.h"

namespace {

using tallowin::cli::config_manage::jsonToYamlBytes;
using tallowin::cli::config_manage::yamlToJsonBytes;

std::string YamlKeys(int n) {
  std::string yaml;
  for (int i = 0; i < n; ++i) yaml += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  return yaml;
}

std::string JsonKeys(int n) {
  std::string json = "{";
  for (int i = 0; i < n; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return json + "}";
}

void BM_YamlHexInteger(benchmark::State& state) {
  std::string yaml = "a: 0x" + std::string(state.range(0), 'f') + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(yamlToJsonBytes(yaml));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(yaml.size()));
}
BENCHMARK(BM_YamlHexInteger)->Arg(400)->Arg(4096)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_YamlManyKeys(benchmark::State& state) {
  std::string yaml = YamlKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(yamlToJsonBytes(yaml));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_YamlManyKeys)->Arg(990)->Arg(9900)->Arg(99000)->Unit(benchmark::kMillisecond);

void BM_JsonManyKeys(benchmark::State& state) {
  std::string json = JsonKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(jsonToYamlBytes(json));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonManyKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
