// The local platform's catch-all: a method no fake serves is answered
// UNIMPLEMENTED and recorded under the name it arrived with.
#include "tools/platform/unknown_methods.h"

#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <sstream>

#include "cli/clients/fleet_clients.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"
#include "tools/platform/fakes/robot_gateway_fake.h"
#include "tools/platform/platform.h"

namespace tallowin::platform {
namespace {

// Blocks on a callback-style call. The method is a plain string, so a name no generated stub has
// can be sent. The callback captures these locals by reference, so the function must not return
// before it has run; the wait on done ensures that.
grpc::Status GenericCall(const std::shared_ptr<grpc::Channel>& channel, const std::string& method) {
  grpc::GenericStub generic(channel);
  grpc::ClientContext ctx;
  grpc::ByteBuffer out;
  // One slice of zero bytes, which is also how a protobuf message with no fields set is
  // serialised.
  grpc::Slice nothing("");
  grpc::ByteBuffer empty(&nothing, 1);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  grpc::Status st;
  generic.UnaryCall(&ctx, method, grpc::StubOptions(), &empty, &out, [&](grpc::Status s) {
    std::lock_guard<std::mutex> lock(mu);
    st = s;
    done = true;
    // Notifying while mu is still held keeps cv alive: the waiter cannot wake, return and destroy
    // it until the callback lets go of the lock.
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return done; });
  return st;
}

TEST(UnknownMethods, AMisspeltNameIsAnsweredUnimplementedAndRecordedAsSent) {
  fakes::RobotPingFake ping;
  std::ostringstream report;
  UnknownMethods unknown(&report);
  testing::TestGrpcServer server;
  server.Register(&ping);
  // Both the fake and the catch-all have to be registered before Start.
  server.RegisterCallbackGeneric(&unknown);
  server.Start();
  grpc::SslCredentialsOptions trust;
  trust.pem_root_certs = testing::TestPki().ca_pem;
  auto channel = grpc::CreateChannel(server.target(), grpc::SslCredentials(trust));

  robot_ping::PingRequest req;
  req.set_data("hello");
  auto ok = cli::clients::NewRobotPingServiceClient(channel)->Ping(*cli::clients::RobotCallContext(kDemoRobot), req);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->data(), "hello");

  grpc::Status st = GenericCall(channel, "/meta_backend.MetaService/FinishUpload");
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(st.error_message(), "unknown method /meta_backend.MetaService/FinishUpload");
  // Comparing the whole list also shows that the earlier Ping was not recorded here.
  EXPECT_EQ(unknown.Methods(), std::vector<std::string>{"/meta_backend.MetaService/FinishUpload"});
  EXPECT_EQ(report.str(), "unknown method /meta_backend.MetaService/FinishUpload\n");
  ASSERT_EQ(ping.log().Calls().size(), 1u) << "a served method never reaches the catch-all";
  EXPECT_EQ(ping.log().Calls()[0].method, "/robot_ping.RobotPingService/Ping");
  // The hostname comes from the metadata RobotCallContext put on the call.
  EXPECT_EQ(ping.log().Calls()[0].Get("hostname"), kDemoRobot);
}

}  // namespace
}  // namespace tallowin::platform
