// The local platform: one process on loopback hosting the services the tool
// talks to, behind TLS from a CA it makes at start. It writes into --dir:
//   ca.pem, server.pem, server.key   the certificates
//   deployment.yaml                  every environment's endpoints -> this server,
//                                    the identity service -> its HTTPS port,
//                                    the robot installer -> its plaintext port
// then prints "ready <port>" on standard output and serves until SIGINT/SIGTERM.
// --wide-blobs lets blob columns hold zones larger than a blob column does
// (fakes::SetWideBlobs), for the zone transfer benchmark.
// A method no fake serves is answered UNIMPLEMENTED and its name, as it
// arrived, written to standard error.
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/grpc_server.h"
#include "tests/support/identity_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tools/platform/fakes/record_table.h"
#include "tools/platform/fakes/robot_ota_server_fake.h"
#include "tools/platform/platform.h"
#include "tools/platform/unknown_methods.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
void OnSignal(int) { stop_requested = 1; }

int Usage() {
  std::cerr << "usage: tallowin-platform --dir DIR [--port N] [--wide-blobs]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--wide-blobs") {
      tallowin::platform::fakes::SetWideBlobs(true);
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();
  tallowin::testing::Pki pki = tallowin::testing::MakePki(dir, "tallowin local platform CA");

  // Every fake service, and the catch-all for anything else.
  tallowin::testing::TestGrpcServer server(true, &pki);
  for (auto* s : tallowin::platform::Services()) server.Register(s);
  tallowin::platform::UnknownMethods unknown(&std::cerr);
  server.RegisterCallbackGeneric(&unknown);
  try {
    server.Start(port);
  } catch (const std::exception& e) {
    std::cerr << "tallowin-platform: could not listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  int bound = server.port();
  // The identity service's public API, over HTTPS from the same CA.
  tallowin::testing::IdentityServer identity(pki);
  // The robot's own installer, which the tool reaches in plaintext on this
  // machine.
  tallowin::platform::fakes::RobotOtaServerFake installer;
  tallowin::testing::TestGrpcServer installer_server(false);
  installer_server.Register(&installer);
  installer_server.Start();
  std::string target = "localhost:" + std::to_string(bound);
  std::ofstream(dir + "/deployment.yaml", std::ios::trunc) << tallowin::testing::Sandbox::DeploymentFor(
      target, pki.ca_cert_path,
      "identity:\n  public_url: " + identity.url() + "\n" +
          "robot:\n  ota_installer: \"127.0.0.1:" + std::to_string(installer_server.port()) + "\"\n");

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::cout << "ready " << bound << std::endl;
  while (!stop_requested) ::pause();
  server.Shutdown();
  return 0;
}
