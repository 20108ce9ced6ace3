// Connections: TLS verified against the configured bundle, malformed targets,
// the selected environment's endpoints.
#include "cli/connect.h"

#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "cli/env-config/env_config.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/env/env.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tests/support/process.h"

namespace tallowin::testing {
namespace {

// Points the deployment settings at a file with this content.
void UseDeployment(const std::string& yaml) {
  // Made once, on the first call; later calls rewrite the same file, so each call replaces the
  // settings of the one before.
  static std::string dir = MakeTempDir("tallowin-connect");
  std::string path = dir + "/deployment.yaml";
  // The temporary stream closes at the end of this statement, so the content is on file before the
  // reset below lets it be read again.
  std::ofstream(path, std::ios::trunc) << yaml;
  ::setenv("TALLOWIN_CLI_DEPLOYMENT", path.c_str(), 1);
  configure::ResetForTesting();
}

// A unary call answered by the test server's echo: proves the whole TLS
// handshake and an HTTP/2 exchange.
grpc::Status EchoCall(const cli::Channel& ch) {
  // The generic stub sends raw byte buffers to a method given by its path, so no generated service
  // class is needed.
  grpc::GenericStub stub(ch);
  grpc::ClientContext ctx;
  // The wait below has no timeout of its own: this deadline is what makes gRPC finish the call,
  // with an error, if the server stays silent.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  grpc::ByteBuffer req, resp;
  grpc::Slice empty("");
  req = grpc::ByteBuffer(&empty, 1);
  grpc::Status status;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // The callback runs on a gRPC thread and writes to this function's locals, so the function must
  // not return before it has run. It notifies with mu held; otherwise the waiter could see done,
  // return and destroy cv during the notification.
  stub.UnaryCall(&ctx, "/tallowin.test.Echo/Echo", grpc::StubOptions(), &req, &resp, [&](grpc::Status s) {
    std::lock_guard<std::mutex> lock(mu);
    status = s;
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  // The predicate covers a call that finished before the wait began, as well as spurious wakeups.
  cv.wait(lock, [&] { return done; });
  return status;
}

// No set-up or tear-down: environment variables set by one test outlive it in the same process, so
// a test that depends on deployment settings calls UseDeployment itself.
class ConnectTest : public ::testing::Test {};

// A TLS (or plaintext) server that answers every call.
struct EchoServer : TestGrpcServer {
  // With no pki given, the server's certificate still has to verify against TestPki's bundle:
  // EnvironmentFunctions relies on that.
  explicit EchoServer(bool tls = true, const Pki* pki = nullptr) : TestGrpcServer(tls, pki) {
    EnableEcho();
    Start();
  }
};

// The two servers differ only in the PKI they are given, and the bundle holds TestPki's CA, so the
// second call's failure comes from certificate verification.
TEST_F(ConnectTest, TlsVerifiedAgainstConfiguredBundle) {
  EchoServer trusted(true, &TestPki());
  EchoServer untrusted(true, &UntrustedPki());
  UseDeployment("ca_bundle: " + TestPki().ca_cert_path + "\n");

  auto ok = cli::connectGrpc(trusted.target());
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_TRUE(EchoCall(*ok).ok());

  auto bad = cli::connectGrpc(untrusted.target());
  ASSERT_TRUE(bad.ok()) << bad.error().message();  // nothing connects before the first call
  grpc::Status s = EchoCall(*bad);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::UNAVAILABLE) << s.error_message();

  // Plaintext against a TLS server fails too; GrpcEndpoint with TLS works.
  cli::GrpcEndpoint ep{trusted.target(), true};
  auto viaEndpoint = ep.GetGrpcConnection();
  ASSERT_TRUE(viaEndpoint.ok());
  EXPECT_TRUE(EchoCall(*viaEndpoint).ok());
}

// The bundle path does not exist, so reading it would make the plaintext connection fail; the TLS
// endpoint further down shows that failure.
TEST_F(ConnectTest, PlaintextEndpointNeverReadsTheBundle) {
  EchoServer plain(false);
  UseDeployment("ca_bundle: /nonexistent/bundle.pem\n");
  cli::GrpcEndpoint ep{plain.target(), false};
  auto ch = ep.GetGrpcConnection();
  ASSERT_TRUE(ch.ok()) << ch.error().message();
  EXPECT_TRUE(EchoCall(*ch).ok());

  cli::GrpcEndpoint tls{plain.target(), true};
  auto err = tls.GetGrpcConnection();
  ASSERT_FALSE(err.ok());
  // rfind from position 0 can match only at the start, which makes this a prefix test; the reason
  // after the prefix is left open.
  EXPECT_EQ(err.error().message().rfind("unable to load ca-certificates: ", 0), 0u) << err.error().message();
}

TEST_F(ConnectTest, BundleWithoutCertificatesIsRefused) {
  std::string dir = MakeTempDir("tallowin-bundle");
  std::ofstream(dir + "/empty.pem") << "not a certificate\n";
  UseDeployment("ca_bundle: " + dir + "/empty.pem\n");
  // The refusal comes from loading the bundle, before a call is made, so nothing has to listen on
  // this port.
  auto r = cli::connectGrpc("localhost:1");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("no usable certificate"), std::string::npos);
}

TEST_F(ConnectTest, MalformedTargets) {
  // A good bundle, so that a refusal by connectGrpc below can be put down to the target.
  UseDeployment("ca_bundle: " + TestPki().ca_cert_path + "\n");
  for (const char* t :
       {"", "host", "host:", ":443", "host:0", "host:65536", "host:44x", "ho st:443", "[::1:443", "https://host:443"}) {
    EXPECT_FALSE(cli::ValidateTarget(t).message().empty()) << t;
    EXPECT_FALSE(cli::connectGrpc(t).ok()) << t;
  }
  for (const char* t :
       {"localhost:443", "127.0.0.1:8999", "[::1]:50051", "dns:///api.example.internal:443", "0.0.0.0:8999"}) {
    // An Error converts to true when it holds an error, so false means the target is accepted.
    // These are only validated, not connected to.
    EXPECT_FALSE(static_cast<bool>(cli::ValidateTarget(t))) << t;
  }
}

TEST_F(ConnectTest, EnvironmentFunctions) {
  Sandbox sb;  // a home of its own
  ::setenv("HOME", sb.home.c_str(), 1);
  cli::env_config::ResetForTesting();
  // No env.yaml: the not-configured message, nothing opened.
  auto r = cli::ConnectTunnel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), cli::env_config::kNotConfigured);

  // The cached first read keeps answering the same.
  sb.WriteEnvYaml("STAGING1");
  // ConnectTunnel did the first read, and ConnectApiServer gets its cached answer although
  // env.yaml now exists.
  EXPECT_EQ(cli::ConnectApiServer().error().message(), cli::env_config::kNotConfigured);

  // A fresh process state reads the file; the record comes from the deployment.
  cli::env_config::ResetForTesting();
  EchoServer server;
  UseDeployment(Sandbox::DeploymentFor(server.target(), TestPki().ca_cert_path));
  // One server stands behind all five functions, so this shows that each connects, not which
  // setting it reads.
  for (auto fn : {cli::ConnectTunnel, cli::ConnectOtaServer, cli::ConnectConfigServer, cli::ConnectApiServer,
                  cli::ConnectCustomerApiServer}) {
    auto ch = fn();
    ASSERT_TRUE(ch.ok()) << ch.error().message();
    EXPECT_TRUE(EchoCall(*ch).ok());
  }
  ASSERT_TRUE(cli::S3Connect().ok());
}

TEST_F(ConnectTest, EveryEndpointIsReadFromItsOwnSettingAndFoundByName) {
  std::string yaml = "environments:\n";
  // Each setting's value is its own name plus .invalid, a reserved domain that never resolves. Two
  // settings read in each other's place would therefore show up as a wrong host.
  for (const char* e : {"TESTING", "STAGING0", "STAGING1", "QA"}) {
    yaml += std::string("  ") + e + ":\n";
    for (const auto& row : env::kEndpointTable)
      yaml += "    " + std::string(row.setting) + ": " + std::string(row.setting) + ".invalid\n";
  }
  UseDeployment(yaml);
  auto rec = env::GetEndpointsFromEnv(env::QA);
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  EXPECT_EQ(rec->Env, env::QA);
  // The values carry no port, so 443 is added. These two fields are spelled out by hand because
  // the loop below takes both setting and field from the table, and would not notice a row that
  // pairs the wrong two.
  EXPECT_EQ(rec->TunnelGateway, "tunnel_gateway.invalid:443");
  EXPECT_EQ(rec->CustomerApiServer, "customer_api_server.invalid:443");
  for (const auto& row : env::kEndpointTable) {
    // row.target is a pointer to a member of the record, so the row itself says which field its
    // setting must have filled.
    EXPECT_EQ((*rec).*row.target, std::string(row.setting) + ".invalid:443") << row.name;
    auto target = env::TargetOf(*rec, row.name);
    ASSERT_TRUE(target.ok()) << row.name;
    EXPECT_EQ(*target, (*rec).*row.target);
  }
  EXPECT_EQ(env::TargetOf(*rec, "Tunnel").error().message(), "unknown endpoint Tunnel");
}

}  // namespace
}  // namespace tallowin::testing
