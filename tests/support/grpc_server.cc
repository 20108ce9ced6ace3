#include "tests/support/grpc_server.h"

#include <stdexcept>

namespace tallowin::testing {

TestGrpcServer::TestGrpcServer(bool tls, const Pki* pki) : tls_(tls), pki_(pki != nullptr ? pki : &TestPki()) {}

TestGrpcServer::~TestGrpcServer() { Shutdown(); }

void TestGrpcServer::Register(grpc::Service* service) { services_.push_back(service); }
void TestGrpcServer::RegisterGeneric(grpc::AsyncGenericService* service) { generic_ = service; }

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
  if (generic_ != nullptr) {
    builder.RegisterAsyncGenericService(generic_);
    cq_ = builder.AddCompletionQueue();
  }
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) throw std::runtime_error("test gRPC server did not start");
}

void TestGrpcServer::Shutdown() {
  if (server_) {
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    server_.reset();
  }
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
