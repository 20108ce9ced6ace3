// What one keystroke's trip costs the transport alone, as a floor under the
// remote shell: one small frame each way between two processes on loopback,
// over a bare TCP socket and over an AttachSession stream (TLS and
// plaintext). The stream runs in the leanest pairing gRPC offers: a blocking
// client on one thread and an asynchronous server answering on its one
// completion-queue thread, with nothing else in its process.
//
// Every server is a child forked before this process touches gRPC.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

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

struct World {
  std::string dir = TempDir("tallowin-transport-bench");
  testing::Pki pki = testing::MakePki(dir);
  Child tcp = Fork([](int ready) { ServeTcpEcho(ready); });
  Child tls = Fork([this](int ready) { ServeGrpcEcho(ready, &pki); });
  Child plain = Fork([](int ready) { ServeGrpcEcho(ready, nullptr); });

  ~World() {
    for (const Child* c : {&tcp, &tls, &plain}) Stop(c->pid);
    std::filesystem::remove_all(dir);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_TcpRoundTrip(benchmark::State& state) {
  // The servers first: a socket made before them would live on in them.
  int port = TheWorld().tcp.port;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  NoDelay(s);
  char c = 'x';
  for (auto _ : state) {
    if (::send(s, &c, 1, 0) != 1 || ::recv(s, &c, 1, 0) != 1) {
      state.SkipWithError("the echo server went away");
      break;
    }
  }
  ::close(s);
}
BENCHMARK(BM_TcpRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GrpcStreamRoundTrip(benchmark::State& state) {
  bool tls = state.range(0) == 1;
  World& w = TheWorld();
  std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials();
  if (tls) {
    grpc::SslCredentialsOptions opts;
    opts.pem_root_certs = w.pki.ca_pem;
    creds = grpc::SslCredentials(opts);
  }
  auto channel = grpc::CreateChannel("localhost:" + std::to_string(tls ? w.tls.port : w.plain.port), creds);
  auto stub = robot_pty::PtyService::NewStub(channel);
  grpc::ClientContext ctx;
  auto stream = stub->AttachSession(&ctx);
  PtyMsg out, in;
  out.set_type(PtyMsg::DATA);
  out.set_data("x");
  for (auto _ : state) {
    if (!stream->Write(out) || !stream->Read(&in)) {
      state.SkipWithError("the stream ended");
      break;
    }
  }
  stream->WritesDone();
  stream->Finish();
  state.SetLabel(tls ? "tls" : "plaintext");
}
BENCHMARK(BM_GrpcStreamRoundTrip)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tallowin::bench
