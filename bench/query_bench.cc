// Filter evaluation over 100,000 records.
#include <benchmark/benchmark.h>
#include <google/protobuf/text_format.h>

#include <string>
#include <vector>

#include "query/collection_operators.pb.h"
#include "query/filter.h"

namespace {

namespace api = infoblox::api;

constexpr int kRecords = 100000;

// PageInfo serves as a record with a text and two number fields.
std::vector<api::PageInfo> MakeRecords() {
  std::vector<api::PageInfo> records(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    records[i].set_page_token("robot-" + std::to_string(i));
    // Sizes cycle through 0 to 99 while token and offset follow the index: record 250 is robot-250
    // with size 50 and offset 250.
    records[i].set_size(i % 100);
    records[i].set_offset(i);
  }
  return records;
}

api::Filtering Parse(const char* text) {
  api::Filtering f;
  // The filters are literals in this file, so text that does not parse ends the program instead of
  // timing an empty filter.
  if (!google::protobuf::TextFormat::ParseFromString(text, &f)) abort();
  return f;
}

void Run(benchmark::State& state, const char* filter_text) {
  // Built on the first call and shared by all the benchmarks here, outside the timed loop.
  static const std::vector<api::PageInfo> records = MakeRecords();
  api::Filtering filter = Parse(filter_text);
  for (auto _ : state) {
    int matched = 0;
    for (const api::PageInfo& r : records) {
      tallowin::query::FilterResult res = tallowin::query::Filter(&filter, r);
      matched += res.value();
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// (size > 50 AND page_token IN [...]) OR NOT offset <= 10
void BM_Filter_Logical(benchmark::State& state) {
  // By the expression above, robot-7 fails both sides (size 7, offset 7), while robot-51 meets
  // both. The offset side alone admits records 11 to 99,999, so 99,989 match.
  Run(state, R"pb(
    operator {
      type: OR
      left_operator {
        left_number_condition { field_path: "size" value: 50 type: GT }
        right_string_array_condition {
          field_path: "pageToken"
          values: [ "robot-7", "robot-99", "robot-51" ]
        }
      }
      right_number_condition { field_path: "offset" value: 10 type: LE is_negative: true }
    }
  )pb");
}
BENCHMARK(BM_Filter_Logical)->Unit(benchmark::kMillisecond);

void BM_Filter_StringEq(benchmark::State& state) {
  Run(state, R"pb(string_condition { field_path: "page_token" value: "robot-5" })pb");
}
BENCHMARK(BM_Filter_StringEq)->Unit(benchmark::kMillisecond);

void BM_Filter_IEq(benchmark::State& state) {
  // The tokens are all in lower case, so robot-5 is found only by ignoring case.
  Run(state, R"pb(string_condition { field_path: "page_token" value: "ROBOT-5" type: IEQ })pb");
}
BENCHMARK(BM_Filter_IEq)->Unit(benchmark::kMillisecond);

// MATCH compiles its pattern on every evaluation.
void BM_Filter_Match(benchmark::State& state) {
  // Five tokens end in a dash followed by nines alone: robot-9, robot-99, robot-999, robot-9999
  // and robot-99999.
  Run(state, R"pb(string_condition { field_path: "page_token" value: "-9+$" type: MATCH })pb");
}
BENCHMARK(BM_Filter_Match)->Unit(benchmark::kMillisecond);

}  // namespace
