// The message printers on a large map message, beside the runtime's own.
#include <benchmark/benchmark.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "cloud/map_types.pb.h"
#include "robot-libs/protobuf/json.h"
#include "robot-libs/protobuf/text.h"

namespace {

// A map with 200 zones of 50 corners each, 100 edit layouts and 100 polygons.
const robot_api_server::MapPGMData& LargeMap() {
  // Built on the first call and shared by all the benchmarks below, which only read it; later
  // calls return the same object, so building it is not part of each iteration.
  static const robot_api_server::MapPGMData m = [] {
    robot_api_server::MapPGMData d;
    d.set_name("floor 3");
    d.set_resolution(0.05);
    for (int z = 0; z < 200; ++z) {
      auto* zone = d.add_zones();
      zone->set_id("zone-" + std::to_string(z));
      zone->set_map_id(z);
      for (int c = 0; c < 50; ++c) {
        auto* p = zone->add_rectangle();
        // Each corner gets its own values, many with fractions: zone 3, corner 2 has x 3.5, y 0.5
        // and yaw 0.02.
        p->set_x(z + c * 0.25);
        p->set_y(c - z * 0.5);
        p->set_yaw(c * 0.01);
      }
    }
    for (int e = 0; e < 100; ++e) {
      auto* l = d.add_edit_layouts();
      l->set_order(e);
      l->set_radius(e * 0.1f);
      // Sixteen equal bytes, given by count so that the zero bytes of e = 0 are kept; 65 gives
      // sixteen times 'A'.
      l->mutable_uuid()->set_uuid(std::string(16, static_cast<char>(e)));
      auto* p = d.mutable_segmentation()->add_polygon();
      p->set_id(e);
      p->set_haic_level(task_center::HAICLevel_clean);
      p->add_rectangle()->set_x(e);
    }
    return d;
  }();
  return m;
}

void BM_ShortText(benchmark::State& state) {
  // DoNotOptimize keeps the compiler from dropping the unused result; freeing it is timed too.
  for (auto _ : state) benchmark::DoNotOptimize(tallowin::ShortText(LargeMap()));
}
BENCHMARK(BM_ShortText);

void BM_RuntimeShortDebugString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LargeMap().ShortDebugString());
}
BENCHMARK(BM_RuntimeShortDebugString);

void BM_ProtoJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallowin::ToProtoJson(LargeMap()));
}
BENCHMARK(BM_ProtoJson);

void BM_RuntimeMessageToJsonString(benchmark::State& state) {
  for (auto _ : state) {
    // A new string each iteration, so each one pays for growing its own buffer.
    std::string out;
    benchmark::DoNotOptimize(google::protobuf::util::MessageToJsonString(LargeMap(), &out));
  }
}
BENCHMARK(BM_RuntimeMessageToJsonString);

void BM_PlainJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallowin::ToPlainJson(LargeMap()));
}
BENCHMARK(BM_PlainJson);

void BM_PlainJsonRead(benchmark::State& state) {
  // Printed before the loop, so that reading alone is timed.
  std::string text = *tallowin::ToPlainJson(LargeMap());
  for (auto _ : state) {
    // Starts empty each time, so repeated fields cannot pile up across iterations; its destruction
    // counts in the time.
    robot_api_server::MapPGMData m;
    benchmark::DoNotOptimize(tallowin::FromPlainJson(text, &m));
  }
}
BENCHMARK(BM_PlainJsonRead);

}  // namespace
