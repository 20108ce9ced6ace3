// `customer zone list` and `customer map list` as whole processes against
// the local platform (its map and zone services holding a page of twenty
// records more than the demo's), beside the floor: a bare client process
// that opens the same TLS channel, makes the same call and exits.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>

#include "bench/platform_bench_support.h"
#include "cloud/operate_map.grpc.pb.h"
#include "cloud/operate_zone.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::bench {
namespace {

namespace mtm = ::manage_task_map;

// The floor: one call of the listing, as the tool makes it, then exit.
int BareCall(const std::string& target, const std::string& ca, const std::string& which) {
  auto ch = DialTls(target, ca);
  grpc::ClientContext ctx;
  grpc::Status st;
  if (which == "zone") {
    mtm::ListZoneInfoReq req;
    req.mutable_paging()->set_limit(20);
    mtm::ListZoneInfoResp resp;
    st = mtm::OperateZoneServer::NewStub(ch)->ListZoneInfo(&ctx, req, &resp);
  } else {
    mtm::ListMapReq req;
    req.mutable_paging()->set_limit(20);
    mtm::ListMapResp resp;
    st = mtm::OperateMapServer::NewStub(ch)->ListMap(&ctx, req, &resp);
  }
  if (!st.ok()) std::fprintf(stderr, "%s\n", st.error_message().c_str());
  return st.ok() ? 0 : 1;
}

struct Platform : LocalPlatform {
  Platform() : LocalPlatform("tallowin-customer-bench") { Seed(); }

  // Twenty more maps and zones, so that a page is full.
  void Seed() {
    auto ch = DialTls(target, ca);
    auto maps = mtm::OperateMapServer::NewStub(ch);
    auto zones = mtm::OperateZoneServer::NewStub(ch);
    for (int i = 0; i < 20; ++i) {
      grpc::ClientContext c1, c2;
      mtm::CreateMapReq m;
      m.mutable_payload()->set_name("map " + std::to_string(i) + " 东区");
      m.mutable_payload()->mutable_createdat()->set_seconds(1766300000 + i);
      mtm::CreateMapResp mr;
      if (!maps->CreateMap(&c1, m, &mr).ok()) throw std::runtime_error("CreateMap");
      mtm::CreateZoneInfoReq z;
      *z.mutable_payload()->mutable_id() = FromUUID(UUID::New());
      z.mutable_payload()->set_name("zone " + std::to_string(i));
      z.mutable_payload()->set_building("B1");
      z.mutable_payload()->set_floor(std::to_string(i) + "F");
      mtm::CreateZoneInfoResp zr;
      if (!zones->CreateZoneInfo(&c2, z, &zr).ok()) throw std::runtime_error("CreateZoneInfo");
    }
  }
};

Platform& World() {
  static Platform p;
  return p;
}

// range(0): 0 zone list, 1 map list; range(1): 0 the tool, 1 the bare client.
void BM_CustomerListing(benchmark::State& state) {
  Platform& w = World();
  const std::string which = state.range(0) == 0 ? "zone" : "map";
  std::vector<std::string> args;
  if (state.range(1) == 0) {
    args = {ToolPath(), "customer", which, "list"};
  } else {
    args = {"/proc/self/exe", "--bare-call", w.target, w.ca, which};
  }
  for (auto _ : state) {
    if (!RunMeasured(args, w.env, "", w.dir + "/stderr").ok) {
      state.SkipWithError(("listing failed: " + ReadAll(w.dir + "/stderr")).c_str());
      break;
    }
  }
  state.SetLabel(which + (state.range(1) == 0 ? " list: tallowin-cli" : " list: bare client (floor)"));
}
BENCHMARK(BM_CustomerListing)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tallowin::bench

int main(int argc, char** argv) {
  if (int code = tallowin::bench::MeasuredRunMain(argc, argv); code >= 0) return code;
  if (argc == 5 && std::string(argv[1]) == "--bare-call") return tallowin::bench::BareCall(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
