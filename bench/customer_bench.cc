// `customer zone list` and `customer map list` as whole processes against
// the local platform (its map and zone services holding a page of twenty
// records more than the demo's), beside the floor: a bare client process
// that opens the same TLS channel, makes the same call and exits.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <sstream>

#include "bench/robot_bench_support.h"
#include "cloud/operate_map.grpc.pb.h"
#include "cloud/operate_zone.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::bench {
namespace {

namespace mtm = ::manage_task_map;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::shared_ptr<grpc::Channel> Dial(const std::string& target, const std::string& ca) {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = ReadAll(ca);
  return grpc::CreateChannel(target, grpc::SslCredentials(ssl));
}

// The floor: one call of the listing, as the tool makes it, then exit.
int BareCall(const std::string& target, const std::string& ca, const std::string& which) {
  auto ch = Dial(target, ca);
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

struct Platform {
  std::string dir;
  std::string target;
  std::string ca;
  pid_t pid = -1;
  Env env;

  Platform() {
    dir = TempDir("tallowin-customer-bench");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    Env penv;
    penv.vars = {{"PATH", "/usr/bin:/bin"}};
    pid = Spawn({BuildDir() + "/tools/platform/tallowin-platform", "--dir", dir + "/platform"}, penv, -1, out[1]);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    int port = 0;
    if (std::sscanf(line.c_str(), "ready %d", &port) != 1) throw std::runtime_error("platform did not start: " + line);
    target = "localhost:" + std::to_string(port);
    ca = dir + "/platform/ca.pem";
    std::string deployment = ReadAll(dir + "/platform/deployment.yaml");
    size_t at = deployment.find("ca_bundle: ");
    if (at != std::string::npos) ca = deployment.substr(at + 11, deployment.find('\n', at) - at - 11);
    Seed();
    env = ToolEnv(dir, dir + "/platform/deployment.yaml");
  }
  ~Platform() {
    Stop(pid);
    std::filesystem::remove_all(dir);
  }

  // Twenty more maps and zones, so that a page is full.
  void Seed() {
    auto ch = Dial(target, ca);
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

// Runs args to the end; false when it failed.
bool RunProcess(const std::vector<std::string>& args, const Env& env, const std::string& err_path) {
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = Spawn(args, env, -1, -1, err);
  ::close(err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (!RunProcess(args, w.env, w.dir + "/stderr")) {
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
  if (argc == 5 && std::string(argv[1]) == "--bare-call") return tallowin::bench::BareCall(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
