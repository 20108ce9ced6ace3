// What one keystroke's trip costs the transport alone, as a floor under the
// remote shell: one small frame each way between two processes on loopback,
// over a bare TCP socket and over an AttachSession stream (TLS and
// plaintext). The stream runs in the leanest pairing gRPC offers: a blocking
// client on one thread and an asynchronous server answering on its one
// completion-queue thread, with nothing else in its process.
//
// Every server is a child forked before this process touches gRPC.
#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/robot_bench_support.h"
#include "cloud/robot_pty.grpc.pb.h"
#include "tests/support/pki.h"

namespace tallowin::bench {
namespace {

using robot_pty::PtyMsg;
using AsyncPty = robot_pty::PtyService::WithAsyncMethod_AttachSession<robot_pty::PtyService::Service>;

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

[[noreturn]] void ServeTcpEcho(int ready) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    _exit(1);
  }
  int port = ntohs(a.sin_port);
  [[maybe_unused]] ssize_t w = ::write(ready, &port, sizeof port);
  // One connection at a time, as the benchmark makes them.
  for (;;) {
    int c = ::accept(s, nullptr, nullptr);
    if (c < 0) _exit(1);
    NoDelay(c);
    char buf[256];
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0 || ::send(c, buf, static_cast<size_t>(n), 0) != n) break;
    }
    ::close(c);
  }
}

// Echoes every frame of each AttachSession stream, one stream at a time.
[[noreturn]] void ServeGrpcEcho(int ready, const testing::Pki* pki) {
  AsyncPty service;
  grpc::ServerBuilder builder;
  std::shared_ptr<grpc::ServerCredentials> creds = grpc::InsecureServerCredentials();
  if (pki != nullptr) {
    grpc::SslServerCredentialsOptions opts;
    opts.pem_key_cert_pairs.push_back({pki->server_key_pem, pki->server_cert_pem});
    creds = grpc::SslServerCredentials(opts);
  }
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", creds, &port);
  builder.RegisterService(&service);
  auto cq = builder.AddCompletionQueue();
  auto server = builder.BuildAndStart();
  if (!server) _exit(1);
  [[maybe_unused]] ssize_t w = ::write(ready, &port, sizeof port);
  enum Tag : intptr_t { kAccepted = 1, kRead, kWritten, kFinished };
  for (;;) {
    grpc::ServerContext ctx;
    grpc::ServerAsyncReaderWriter<PtyMsg, PtyMsg> stream(&ctx);
    PtyMsg frame;
    service.RequestAttachSession(&ctx, &stream, cq.get(), cq.get(), reinterpret_cast<void*>(kAccepted));
    void* tag;
    bool ok;
    while (cq->Next(&tag, &ok)) {
      auto t = static_cast<Tag>(reinterpret_cast<intptr_t>(tag));
      if (t == kFinished) break;
      if (t == kRead && !ok) {
        stream.Finish(grpc::Status::OK, reinterpret_cast<void*>(kFinished));
      } else if (t == kRead) {
        stream.Write(frame, reinterpret_cast<void*>(kWritten));
      } else {
        stream.Read(&frame, reinterpret_cast<void*>(kRead));
      }
    }
  }
}

struct Child {
  pid_t pid = -1;
  int port = 0;
};

template <typename Serve>
Child Fork(Serve serve) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::close(ready[0]);
    serve(ready[1]);
  }
  ::close(ready[1]);
  if (::read(ready[0], &c.port, sizeof c.port) != sizeof c.port) throw std::runtime_error("a server did not start");
  ::close(ready[0]);
  return c;
}

// Debian's abseil checks lock order on every lock gRPC takes; a floor runs
// without it, as the tool does.
bool NoLockOrderChecks() {
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  return true;
}

struct World {
  bool unchecked = NoLockOrderChecks();  // before the servers are forked
  std::string dir = TempDir("tallowin-transport-bench");
  testing::Pki pki = testing::MakePki(dir);
  Child tcp = Fork([](int ready) { ServeTcpEcho(ready); });
  Child tls = Fork([this](int ready) { ServeGrpcEcho(ready, &pki); });
  Child plain = Fork([](int ready) { ServeGrpcEcho(ready, nullptr); });
  // A second TLS server, for a stream open beside the first.
  Child tls2 = Fork([this](int ready) { ServeGrpcEcho(ready, &pki); });

  ~World() {
    for (const Child* c : {&tcp, &tls, &plain, &tls2}) Stop(c->pid);
    std::filesystem::remove_all(dir);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// A connection to the bare echo server; -1 when it cannot be made.
int ConnectTcp() {
  // The servers first: a socket made before them would live on in them.
  int port = TheWorld().tcp.port;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  NoDelay(s);
  return s;
}

bool TcpOnce(int s) {
  char c = 'x';
  return ::send(s, &c, 1, 0) == 1 && ::recv(s, &c, 1, 0) == 1;
}

void BM_TcpRoundTrip(benchmark::State& state) {
  int s = ConnectTcp();
  if (s < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  for (auto _ : state) {
    if (!TcpOnce(s)) {
      state.SkipWithError("the echo server went away");
      break;
    }
  }
  ::close(s);
}
BENCHMARK(BM_TcpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One AttachSession stream to an echo server, sending one-byte DATA frames.
struct EchoStream {
  std::unique_ptr<robot_pty::PtyService::Stub> stub;
  grpc::ClientContext ctx;
  std::unique_ptr<grpc::ClientReaderWriter<PtyMsg, PtyMsg>> stream;
  PtyMsg out, in;

  // To the TLS server (or its second) or the plaintext one.
  explicit EchoStream(bool tls, bool second = false) {
    World& w = TheWorld();
    std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials();
    if (tls) {
      grpc::SslCredentialsOptions opts;
      opts.pem_root_certs = w.pki.ca_pem;
      creds = grpc::SslCredentials(opts);
    }
    auto channel = grpc::CreateChannel(
        "localhost:" + std::to_string(tls ? (second ? w.tls2.port : w.tls.port) : w.plain.port), creds);
    stub = robot_pty::PtyService::NewStub(channel);
    stream = stub->AttachSession(&ctx);
    out.set_type(PtyMsg::DATA);
    out.set_data("x");
  }
  ~EchoStream() {
    if (!half_closed) stream->WritesDone();
    stream->Finish();
  }
  bool half_closed = false;
  bool Once() { return stream->Write(out) && stream->Read(&in); }
};

// The same stream driven as the remote shell drives its own: one thread
// blocked reading while another writes. Once returns when the reading
// thread has the echo; the time is taken there, before it tells the writer.
struct TwoThreadEchoStream {
  EchoStream echo{true, true};
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::chrono::steady_clock::time_point> got;
  bool ended = false;
  std::thread reader{[this] {
    for (;;) {
      bool ok = echo.stream->Read(&echo.in);
      auto at = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mu);
      if (!ok) {
        ended = true;
      } else {
        got = at;
      }
      cv.notify_all();
      if (!ok) return;
    }
  }};

  ~TwoThreadEchoStream() {
    echo.stream->WritesDone();
    echo.half_closed = true;
    reader.join();
  }
  // The round trip in microseconds, or a negative value once the stream ended.
  double Once() {
    auto start = std::chrono::steady_clock::now();
    if (!echo.stream->Write(echo.out)) return -1;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return got.has_value() || ended; });
    if (!got) return -1;
    double us = std::chrono::duration<double, std::micro>(*got - start).count();
    got.reset();
    return us;
  }
};

void BM_GrpcStreamRoundTrip(benchmark::State& state) {
  bool tls = state.range(0) == 1;
  EchoStream echo(tls);
  for (auto _ : state) {
    if (!echo.Once()) {
      state.SkipWithError("the stream ended");
      break;
    }
  }
  state.SetLabel(tls ? "tls" : "plaintext");
}
BENCHMARK(BM_GrpcStreamRoundTrip)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The three in turn, each round trip after a pause of range(0) ms in which
// both ends fall idle, as keystrokes come: the medians and quartiles, and
// what the stream adds to the bare socket.
void BM_IdleInTurn(benchmark::State& state) {
  const auto pause = std::chrono::milliseconds(state.range(0));
  int s = ConnectTcp();
  if (s < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  EchoStream tls(true), plain(false);
  TwoThreadEchoStream two;
  struct Way {
    const char* name;
    std::function<double()> once;  // the round trip's µs, negative on failure
    std::vector<double> us;
  };
  auto timed = [](const std::function<bool()>& f) {
    auto start = std::chrono::steady_clock::now();
    return f() ? std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() : -1;
  };
  std::vector<Way> ways = {{"tcp", [&] { return timed([&] { return TcpOnce(s); }); }, {}},
                           {"grpc_plaintext", [&] { return timed([&] { return plain.Once(); }); }, {}},
                           {"grpc_tls", [&] { return timed([&] { return tls.Once(); }); }, {}},
                           {"grpc_tls_two_threads", [&] { return two.Once(); }, {}}};
  size_t round = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < ways.size(); i++) {
      Way& w = ways[(i + round) % ways.size()];
      std::this_thread::sleep_for(pause);
      double us = w.once();
      if (us < 0) {
        state.SkipWithError("an echo server went away");
        ::close(s);
        return;
      }
      w.us.push_back(us);
    }
    round++;
  }
  ::close(s);
  auto quantile = [](std::vector<double>& v, double q) {
    auto at = v.begin() + static_cast<long>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
  };
  double tcp = 0;
  for (auto& w : ways) {
    double med = quantile(w.us, 0.5);
    if (std::string(w.name) == "tcp") tcp = med;
    state.counters[std::string(w.name) + "_us"] = med;
    state.counters[std::string(w.name) + "_p25_us"] = quantile(w.us, 0.25);
    state.counters[std::string(w.name) + "_p75_us"] = quantile(w.us, 0.75);
    if (tcp > 0 && std::string(w.name) != "tcp") state.counters[std::string(w.name) + "_over_tcp_us"] = med - tcp;
  }
}
BENCHMARK(BM_IdleInTurn)->Arg(3)->Iterations(400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tallowin::bench
