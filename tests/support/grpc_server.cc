/*
 * Assembles a gRPC server from services and fallback handlers handed over beforehand, then builds
 * and starts it in one step. Registration only fills members that Start reads, so whatever is
 * added later is not served. Shutdown stops the server before it drains the completion queue, and
 * the destructor runs it too.
 */
#include "tests/support/grpc_server.h"

#include <grpcpp/generic/async_generic_service.h>

#include <stdexcept>

namespace tallowin::testing {

struct TestGrpcServer::Echo : grpc::CallbackGenericService {
  mutable std::mutex mu;
  std::vector<std::string> methods;

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    {
      // Calls can arrive on several gRPC threads at once, and EchoedMethods reads the same list
      // from the test's thread.
      std::lock_guard<std::mutex> lock(mu);
      methods.push_back(ctx->method());
    }
    // Reads one request, writes it back, finishes.
    struct Reactor : grpc::ServerGenericBidiReactor {
      // A member, since reads and writes finish after the call that starts them and need the
      // buffer alive until then.
      grpc::ByteBuffer buf;
      Reactor() { StartRead(&buf); }
      void OnReadDone(bool ok) override {
        if (!ok) {
          Finish(grpc::Status::OK);
          return;
        }
        StartWriteAndFinish(&buf, grpc::WriteOptions(), grpc::Status::OK);
      }
      // The last callback gRPC makes on a reactor, so the object made with new can free itself
      // here.
      void OnDone() override { delete this; }
    };
    return new Reactor;
  }
};

TestGrpcServer::TestGrpcServer(bool tls, const Pki* pki) : tls_(tls), pki_(pki != nullptr ? pki : &TestPki()) {}

TestGrpcServer::~TestGrpcServer() { Shutdown(); }

void TestGrpcServer::EnableEcho() {
  if (!echo_) echo_ = std::make_unique<Echo>();
}

std::vector<std::string> TestGrpcServer::EchoedMethods() const {
  if (!echo_) return {};
  std::lock_guard<std::mutex> lock(echo_->mu);
  return echo_->methods;
}

void TestGrpcServer::Register(grpc::Service* service) { services_.push_back(service); }
void TestGrpcServer::RegisterGeneric(grpc::AsyncGenericService* service) { generic_ = service; }
void TestGrpcServer::RegisterCallbackGeneric(grpc::CallbackGenericService* service) { callback_generic_ = service; }

void TestGrpcServer::Start(int port) {
  grpc::ServerBuilder builder;
  std::shared_ptr<grpc::ServerCredentials> creds;
  if (tls_) {
    grpc::SslServerCredentialsOptions opts;
    opts.pem_key_cert_pairs.push_back({pki_->server_key_pem, pki_->server_cert_pem});
    creds = grpc::SslServerCredentials(opts);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port), creds, &port_);
  for (auto* s : services_) builder.RegisterService(s);
  // The registered fallback wins over the echo, whose method list then stays empty.
  if (callback_generic_ != nullptr) {
    builder.RegisterCallbackGenericService(callback_generic_);
  } else if (echo_) {
    builder.RegisterCallbackGenericService(echo_.get());
  }
  if (generic_ != nullptr) {
    builder.RegisterAsyncGenericService(generic_);
    cq_ = builder.AddCompletionQueue();
  }
  server_ = builder.BuildAndStart();
  // BuildAndStart fills port_; zero means that the port was not bound.
  if (!server_ || port_ == 0) throw std::runtime_error("test gRPC server did not start");
}

void TestGrpcServer::Shutdown() {
  if (server_) {
    // Calls still running after two seconds are cancelled.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    server_.reset();
  }
  // gRPC wants the queue shut down after its server and emptied before it is destroyed; Next
  // returns false once nothing is left.
  if (cq_) {
    cq_->Shutdown();
    void* tag;
    bool ok;
    while (cq_->Next(&tag, &ok)) {
    }
    cq_.reset();
  }
}

}  // namespace tallowin::testing
