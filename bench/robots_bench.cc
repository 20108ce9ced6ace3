// `robots` with 10,000 robots, each with one tunnel and two services of one
// method: the whole process's time and its peak memory. (The listing stays
// under the gRPC client's default 4 MiB limit on a received message.)
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <sstream>

#include "bench/robot_bench_support.h"
#include "cloud/robot_api_server.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::bench {
namespace {

constexpr int kRobots = 10000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Gateway final : public robot_tunnel::RobotService::Service {
 public:
  Gateway() {
    for (int i = 0; i < kRobots; i++) {
      auto* r = listing_.add_robots();
      *r->mutable_id() = FromUUID(UUID::New());
      for (int t = 0; t < 1; t++) {
        auto* tunnel = r->add_tunnels();
        *tunnel->mutable_id() = FromUUID(UUID::New());
        tunnel->mutable_peer()->mutable_address()->mutable_v4()->set_ip(std::string("\x0a\x00\x01\x02", 4));
        tunnel->mutable_peer()->set_port(40000 + t);
        tunnel->mutable_createat()->set_seconds(1700000000 + i);
        tunnel->mutable_lastrecv()->set_seconds(1700000100 + i);
        tunnel->mutable_lastsend()->set_seconds(1700000200 + i);
        for (const char* name : {"robot_pty.PtyService", "robot_ping.RobotPingService"}) {
          auto* s = tunnel->add_services();
          s->set_name(name);
          s->set_version("20240129212000");
          auto* m = s->add_methods();
          m->set_name(std::string("/") + name + "/GetVersion");
          m->set_input("google.protobuf.Empty");
          m->set_output("utils.ServiceVersion");
        }
      }
    }
  }
  grpc::Status ListRobots(grpc::ServerContext*, const google::protobuf::Empty*,
                          robot_tunnel::ListRobotsResponse* resp) override {
    *resp = listing_;
    return grpc::Status::OK;
  }
  const robot_tunnel::ListRobotsResponse& listing() const { return listing_; }

 private:
  robot_tunnel::ListRobotsResponse listing_;
};

class Names final : public robot_api_server::RobotApiServer::Service {
 public:
  explicit Names(const robot_tunnel::ListRobotsResponse& listing) {
    for (const auto& r : listing.robots()) {
      auto* info = infos_.add_robotinfos();
      info->set_robotid(ToUUID(&r.id())->String());
      info->set_name("robot-" + std::to_string(infos_.robotinfos_size()));
    }
  }
  grpc::Status GetRobotInfos(grpc::ServerContext*, const robot_api_server::GetRobotInfosReq*,
                             robot_api_server::GetRobotInfosResp* resp) override {
    *resp = infos_;
    return grpc::Status::OK;
  }

 private:
  robot_api_server::GetRobotInfosResp infos_;
};

struct World {
  std::string dir;
  Gateway gateway;
  Names names{gateway.listing()};
  std::unique_ptr<grpc::Server> server;
  Env env;

  World() {
    dir = TempDir("tallowin-robots-bench");
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({ReadAll(dir + "/key.pem"), ReadAll(dir + "/cert.pem")});
    grpc::ServerBuilder b;
    int port = 0;
    b.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port);
    b.SetMaxSendMessageSize(-1);
    b.RegisterService(&gateway);
    b.RegisterService(&names);
    server = b.BuildAndStart();
    std::ofstream y(dir + "/deployment.yaml");
    y << "ca_bundle: " << dir << "/cert.pem\nenvironments:\n";
    for (const char* e : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
      y << "  " << e << ":\n";
      for (const char* k :
           {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server", "customer_api_server"}) {
        y << "    " << k << ": localhost:" << port << "\n";
      }
    }
    y.close();
    env = ToolEnv(dir, dir + "/deployment.yaml");
  }
  ~World() {
    server->Shutdown();
    std::filesystem::remove_all(dir);
  }
};

void BM_RobotsListing(benchmark::State& state) {
  static World world;
  std::vector<std::string> args = {ToolPath(), "robots"};
  if (state.range(0) == 1) args.push_back("--print-methods");
  long peak_kib = 0;
  double cpu_s = 0;
  for (auto _ : state) {
    int err = ::open((world.dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = Spawn(args, world.env, -1, -1, err);
    ::close(err);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError(("robots failed: " + ReadAll(world.dir + "/stderr")).c_str());
      break;
    }
    peak_kib = std::max(peak_kib, ru.ru_maxrss);
    cpu_s += ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  }
  state.counters["tool_cpu_ms"] = 1000 * cpu_s / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.SetLabel(state.range(0) == 1 ? "--print-methods" : "default");
}
BENCHMARK(BM_RobotsListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallowin::bench
