// A gRPC server of the tests' own on 127.0.0.1 with a free port, TLS from the
// test CA (or plaintext).
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pki.h"

namespace tallowin::testing {

class TestGrpcServer {
 public:
  // tls: serve with pki's server certificate; plaintext otherwise.
  explicit TestGrpcServer(bool tls = true, const Pki* pki = nullptr);
  ~TestGrpcServer();

  // Services must outlive the server; register before Start.
  void Register(grpc::Service* service);
  void RegisterGeneric(grpc::AsyncGenericService* service);
  // Answers every method no registered service serves (in place of the echo).
  void RegisterCallbackGeneric(grpc::CallbackGenericService* service);
  // Answers every method no registered service serves with the request's own
  // bytes and records the full method names it saw.
  void EnableEcho();
  std::vector<std::string> EchoedMethods() const;
  // Binds 127.0.0.1 on a free port (or the given port) and starts serving.
  void Start(int port = 0);
  void Shutdown();

  int port() const { return port_; }
  // "localhost:<port>", the target the tool dials (the certificate names localhost).
  std::string target() const { return "localhost:" + std::to_string(port_); }

 private:
  bool tls_;
  const Pki* pki_;
  std::vector<grpc::Service*> services_;
  grpc::AsyncGenericService* generic_ = nullptr;
  grpc::CallbackGenericService* callback_generic_ = nullptr;
  struct Echo;
  std::unique_ptr<Echo> echo_;
  std::unique_ptr<grpc::ServerCompletionQueue> cq_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace tallowin::testing
