// `robots` with 10,000 robots, each with one tunnel and two small services,
// served by a gateway and a robot API server of the benchmark's own over TLS:
// the whole process's wall time, CPU time and peak memory for each form of
// the listing, beside
//   - the floor: a bare client process that opens the same two TLS channels,
//     makes the same two calls and exits, receiving the replies' bytes alone
//     (floor_raw) or also decoding them as the tool does (floor_decoded);
//   - the start-up: `robots --help`, which starts the tool as far as the
//     listing does (every schema registered) and connects nowhere.
// "Above start-up" is a case's time less the start-up's.
//
// The listing keeps to one tunnel per robot so that it stays under the gRPC
// client's default limit of 4 MiB on a received message. Identifiers are
// fixed, the times spread over three years (both sides of each daylight
// saving change of the zone the tool runs in), the peers of every form.
//
// `robots_bench --serve` serves the same listing until its standard input
// closes, after printing the environment that points the tool at it (for
// profiling and for comparing the output of two builds byte for byte).
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "bench/robot_bench_support.h"
#include "cli/robots/robots.h"
#include "cloud/robot_api_server.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace tallowin::bench {
namespace {

constexpr int kRobots = 10000;
// A zone with daylight saving time, so that the listing's times carry two
// offsets and two abbreviations.
constexpr const char* kZone = "Europe/Berlin";

// A fixed identifier: the kind (robot or tunnel) and the index, spread.
utils::UUID Id(uint32_t kind, uint32_t i) {
  UUID::Bytes b{};
  uint64_t x = (static_cast<uint64_t>(kind) << 32 | i) * 0x9e3779b97f4a7c15ull;
  for (int k = 0; k < 8; k++) b[k] = static_cast<uint8_t>(x >> (8 * k));
  x ^= x >> 29;
  x *= 0xbf58476d1ce4e5b9ull;
  for (int k = 0; k < 8; k++) b[8 + k] = static_cast<uint8_t>(x >> (8 * k));
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  return FromUUID(UUID(b));
}

void SetPeer(utils::PeerAddress* p, int i) {
  auto* a = p->mutable_address();
  switch (i % 13) {
    case 3:
      a->mutable_v6()->set_ip(std::string("\xfe\x80\0\0\0\0\0\0\x02\x1a\x2b\xff\xfe\x3c\x4d\x5e", 16));
      a->mutable_v6()->set_zone("wlan0");
      break;
    case 7: a->mutable_v6()->set_ip(std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\x01\x02", 16)); break;
    case 11: a->mutable_v6()->set_ip(std::string("\0\0\0\0\0\0\0\0\0\0\xff\xff\xc0\xa8\x01\x02", 16)); break;
    default: {
      char ip[4] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
      a->mutable_v4()->set_ip(std::string(ip, 4));
    }
  }
  p->set_port(static_cast<uint32_t>(30000 + i % 30000));
}

void SetTime(google::protobuf::Timestamp* t, int64_t seconds, int32_t nanos) {
  t->set_seconds(seconds);
  t->set_nanos(nanos);
}

robot_tunnel::ListRobotsResponse MakeListing() {
  robot_tunnel::ListRobotsResponse listing;
  for (int i = 0; i < kRobots; i++) {
    auto* r = listing.add_robots();
    *r->mutable_id() = Id(1, static_cast<uint32_t>(i));
    auto* tunnel = r->add_tunnels();
    *tunnel->mutable_id() = Id(2, static_cast<uint32_t>(i));
    SetPeer(tunnel->mutable_peer(), i);
    // Created over three years; last traffic within the last hours.
    SetTime(tunnel->mutable_createat(), 1670000000 + int64_t{i} * 9973, (i % 5) * 100000000);
    SetTime(tunnel->mutable_lastrecv(), 1766000000 + int64_t{i} * 3, (i * 7919) % 1000000000);
    SetTime(tunnel->mutable_lastsend(), 1766000000 + int64_t{i} * 3 + 1, (i % 3) * 1000);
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
  return listing;
}

// Every robot but each tenth has a name.
robot_api_server::GetRobotInfosResp MakeNames(const robot_tunnel::ListRobotsResponse& listing) {
  robot_api_server::GetRobotInfosResp infos;
  int i = 0;
  for (const auto& r : listing.robots()) {
    if (i++ % 10 == 9) continue;
    auto* info = infos.add_robotinfos();
    info->set_robotid(ToUUID(&r.id())->String());
    info->set_name("robot-" + std::to_string(i));
  }
  return infos;
}

grpc::ByteBuffer Serialized(const google::protobuf::Message& m) {
  std::string bytes = m.SerializeAsString();
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// The gateway's ListRobots and the robot API server's GetRobotInfos, each
// answering bytes serialized once: what a call costs the server is the
// transport's share alone, not a copy of ten thousand messages each time.
class Replies final : public grpc::CallbackGenericService {
 public:
  Replies() {
    auto listing = MakeListing();
    listing_bytes = listing.ByteSizeLong();
    replies_["/robot_tunnel.RobotService/ListRobots"] = Serialized(listing);
    replies_["/robot_api_server.RobotApiServer/GetRobotInfos"] = Serialized(MakeNames(listing));
  }
  size_t listing_bytes = 0;

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    auto it = replies_.find(ctx->method());
    return new Reactor(it == replies_.end() ? nullptr : &it->second);
  }

 private:
  class Reactor final : public grpc::ServerGenericBidiReactor {
   public:
    explicit Reactor(const grpc::ByteBuffer* reply) : reply_(reply) { StartRead(&request_); }
    void OnReadDone(bool) override {
      if (reply_ == nullptr) {
        Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not served here"));
        return;
      }
      StartWriteAndFinish(reply_, grpc::WriteOptions(), grpc::Status::OK);
    }
    void OnDone() override { delete this; }

   private:
    const grpc::ByteBuffer* reply_;
    grpc::ByteBuffer request_;
  };
  std::map<std::string, grpc::ByteBuffer> replies_;
};

struct World {
  std::string dir;
  Replies replies;
  std::unique_ptr<grpc::Server> server;
  std::string target;
  Env env;

  World() {
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + kZone)) {
      throw std::runtime_error(std::string("the zone ") + kZone + " is missing (Debian's tzdata)");
    }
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
    b.RegisterCallbackGenericService(&replies);
    server = b.BuildAndStart();
    target = "localhost:" + std::to_string(port);
    std::ofstream y(dir + "/deployment.yaml");
    y << "ca_bundle: " << dir << "/cert.pem\nenvironments:\n";
    for (const char* e : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
      y << "  " << e << ":\n";
      for (const char* k :
           {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server", "customer_api_server"}) {
        y << "    " << k << ": " << target << "\n";
      }
    }
    y.close();
    env = ToolEnv(dir, dir + "/deployment.yaml");
    env.vars["TZ"] = kZone;
  }
  ~World() {
    server->Shutdown();
    std::filesystem::remove_all(dir);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// The floor: the two calls the tool makes, on two channels as the tool
// opens them, then exit. "raw" receives the replies' bytes alone; "decoded"
// also decodes them into an arena, as the tool does (left to the end of the
// process, as the tool leaves it).
int BareCall(const std::string& mode, const std::string& target, const std::string& ca) {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = ReadAll(ca);
  auto creds = grpc::SslCredentials(ssl);
  auto tunnel = grpc::CreateChannel(target, creds);
  auto api = grpc::CreateChannel(target, creds);
  grpc::ClientContext c1, c2;
  grpc::Status st;
  if (mode == "raw") {
    using grpc::internal::RpcMethod;
    grpc::Slice empty;
    grpc::ByteBuffer req(&empty, 1), infos, listing;
    st = grpc::internal::BlockingUnaryCall(
        api.get(), RpcMethod("/robot_api_server.RobotApiServer/GetRobotInfos", RpcMethod::NORMAL_RPC), &c1, req,
        &infos);
    if (st.ok()) {
      st = grpc::internal::BlockingUnaryCall(
          tunnel.get(), RpcMethod("/robot_tunnel.RobotService/ListRobots", RpcMethod::NORMAL_RPC), &c2, req, &listing);
    }
    if (st.ok() && listing.Length() < (3 << 20)) st = grpc::Status(grpc::StatusCode::INTERNAL, "short listing");
  } else {
    auto* arena = new google::protobuf::Arena(cli::robots::ListingArenaOptions());
    auto* infos = google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(arena);
    auto* listing = google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(arena);
    st =
        robot_api_server::RobotApiServer::NewStub(api)->GetRobotInfos(&c1, robot_api_server::GetRobotInfosReq(), infos);
    if (st.ok()) st = robot_tunnel::RobotService::NewStub(tunnel)->ListRobots(&c2, google::protobuf::Empty(), listing);
    if (st.ok() && listing->robots_size() != kRobots) st = grpc::Status(grpc::StatusCode::INTERNAL, "short listing");
  }
  if (!st.ok()) std::fprintf(stderr, "%s\n", st.error_message().c_str());
  return st.ok() ? 0 : 1;
}

// Runs argv (environment and standard streams inherited) and writes its
// wall time, CPU time and peak resident memory to result. Run between the
// benchmark and the program measured, so that the program's peak is its own
// and not the benchmark's at the fork.
int Measure(const std::string& result, char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(argv[0], argv, environ);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  double cpu = 1000.0 * static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  std::ofstream(result) << wall << " " << cpu << " " << ru.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Serves the listing until standard input closes.
int Serve() {
  World& w = TheWorld();
  for (const auto& [k, v] : w.env.vars) std::cout << "export " << k << "='" << v << "'\n";
  std::cout << "# ready: " << w.target << ", listing of " << w.replies.listing_bytes << " bytes\n" << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

struct Run {
  double wall_ms = 0, cpu_ms = 0, rss_mib = 0;
};

// Runs args to the end; false (and the error in *err) when it failed.
bool RunProcess(const std::vector<std::string>& args, const World& world, Run* run, std::string* err) {
  int fd = ::open((world.dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> measured = {"/proc/self/exe", "--measure", world.dir + "/measured"};
  measured.insert(measured.end(), args.begin(), args.end());
  pid_t pid = Spawn(measured, world.env, -1, -1, fd);
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  long rss_kib = 0;
  std::ifstream(world.dir + "/measured") >> run->wall_ms >> run->cpu_ms >> rss_kib;
  run->rss_mib = static_cast<double>(rss_kib) / 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *err = ReadAll(world.dir + "/stderr");
  return false;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Every form of the listing, the floor and the start-up taken in turn within
// each iteration, so that all meet the same moments of a busy machine. The
// counters are medians over the iterations: wall and CPU time of each, the
// peak memory, and the wall time above start-up.
void BM_RobotsPaired(benchmark::State& state) {
  World& world = TheWorld();
  struct Case {
    const char* key;
    std::vector<std::string> args;
    std::vector<double> wall, cpu;
    double rss = 0;
  };
  std::vector<Case> cases = {
      {"startup", {ToolPath(), "robots", "--help"}, {}, {}},
      {"floor_raw", {"/proc/self/exe", "--bare-call", "raw", world.target, world.dir + "/cert.pem"}, {}, {}},
      {"floor_decoded", {"/proc/self/exe", "--bare-call", "decoded", world.target, world.dir + "/cert.pem"}, {}, {}},
      {"default", {ToolPath(), "robots"}, {}, {}},
      {"simple", {ToolPath(), "robots", "--simple"}, {}, {}},
      {"methods", {ToolPath(), "robots", "--print-methods"}, {}, {}},
  };
  for (auto _ : state) {
    for (auto& c : cases) {
      Run run;
      std::string err;
      if (!RunProcess(c.args, world, &run, &err)) {
        state.SkipWithError((std::string(c.key) + " failed: " + err).c_str());
        return;
      }
      c.wall.push_back(run.wall_ms);
      c.cpu.push_back(run.cpu_ms);
      c.rss = std::max(c.rss, run.rss_mib);
    }
  }
  state.counters["listing_MiB"] = static_cast<double>(world.replies.listing_bytes) / (1 << 20);
  double startup = Median(cases[0].wall);
  for (const auto& c : cases) {
    std::string k = c.key;
    state.counters[k + "_ms"] = Median(c.wall);
    state.counters[k + "_cpu_ms"] = Median(c.cpu);
    state.counters[k + "_MiB"] = c.rss;
    if (k != "startup") state.counters[k + "_above_startup_ms"] = Median(c.wall) - startup;
  }
}
BENCHMARK(BM_RobotsPaired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// In-process parts of the listing's cost, on the same replies: decoding the
// listing's bytes (onto the heap, or into an arena as the tool does) and
// forming the text (to a stream that drops it).
class NullBuf final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

void BM_ListingDecode(benchmark::State& state) {
  static const std::string bytes = MakeListing().SerializeAsString();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      robot_tunnel::ListRobotsResponse listing;
      if (!listing.ParseFromString(bytes)) state.SkipWithError("parse failed");
    } else {
      google::protobuf::Arena arena(cli::robots::ListingArenaOptions());
      auto* listing = google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(&arena);
      if (!listing->ParseFromString(bytes)) state.SkipWithError("parse failed");
    }
  }
  state.SetLabel(state.range(0) == 0 ? "heap, freed" : "arena, freed");
}
BENCHMARK(BM_ListingDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ListingText(benchmark::State& state) {
  // Decoded into an arena as the tool has them, laid out as it finds them.
  static google::protobuf::Arena arena(cli::robots::ListingArenaOptions());
  static const auto& names = [] {
    auto* m = google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(&arena);
    m->ParseFromString(MakeNames(MakeListing()).SerializeAsString());
    return *m;
  }();
  static const auto& listing = [] {
    auto* m = google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(&arena);
    m->ParseFromString(MakeListing().SerializeAsString());
    return *m;
  }();
  ::setenv("TZ", kZone, 1);
  ::tzset();
  cli::robots::ListingOptions options;
  options.simple = state.range(0) == 1;
  options.print_methods = state.range(0) == 2;
  NullBuf buf;
  std::ostream out(&buf);
  for (auto _ : state) {
    if (Error e = cli::robots::WriteRobots(names, listing, options, out)) state.SkipWithError(e.message().c_str());
  }
  state.SetLabel(options.simple ? "--simple" : options.print_methods ? "--print-methods" : "default");
}
BENCHMARK(BM_ListingText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallowin::bench

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--bare-call") return tallowin::bench::BareCall(argv[2], argv[3], argv[4]);
  if (argc > 3 && std::string(argv[1]) == "--measure") return tallowin::bench::Measure(argv[2], argv + 3);
  if (argc == 2 && std::string(argv[1]) == "--serve") return tallowin::bench::Serve();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
