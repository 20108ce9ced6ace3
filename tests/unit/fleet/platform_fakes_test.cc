// The local platform's fleet fakes, driven through the real clients over TLS.
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/clients/fleet_clients.h"
#include "cli/clients/pty_client.h"
#include "robot-libs/protobuf/uuid.h"
#include "tests/support/pki.h"
#include "tools/platform/fakes/fleet_fakes.h"

namespace tallowin::platform::fakes {
namespace {

using clients::CallContext;

// Runs the fakes in a real gRPC server on a loopback port and gives the tests one TLS channel to
// it. The platform is declared before the server, so it is destroyed after it and the registered
// services outlive the server that calls them. Each test gets a new platform, so records, faults
// and the call log start afresh.
class PlatformFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& pki = testing::TestPki();
    grpc::SslServerCredentialsOptions opts;
    opts.pem_key_cert_pairs.push_back({pki.server_key_pem, pki.server_cert_pem});
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets the system pick a free one. The number is filled in by BuildAndStart, so it may
    // be read only after that call.
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(opts), &port);
    platform_.Register(builder);
    builder.RegisterService(platform_.Installer());
    server_ = builder.BuildAndStart();
    ASSERT_TRUE(server_ && port != 0);
    grpc::SslCredentialsOptions copts;
    copts.pem_root_certs = pki.ca_pem;
    channel_ = grpc::CreateChannel("localhost:" + std::to_string(port), grpc::SslCredentials(copts));
  }
  // A deadline of now cancels calls still running instead of waiting for them, so an open stream
  // cannot hold up the end of a test.
  void TearDown() override { server_->Shutdown(std::chrono::system_clock::now()); }

  // With the defaults the call goes to the demo robot without naming a tunnel, which is enough to
  // reach it.
  static CallContext Robot(const std::string& robot = FakePlatform::kDemoRobot, const std::string& tunnel = "") {
    return *clients::RobotCallContext(robot, tunnel);
  }

  FakePlatform platform_;
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<grpc::Channel> channel_;
};

TEST_F(PlatformFakes, TheGatewayRoutesByRobotAndLogsEveryCallAsItArrived) {
  auto ping = clients::NewRobotPingServiceClient(channel_);
  robot_ping::PingRequest req;
  req.set_data("hello");
  auto ok = ping->Ping(Robot(FakePlatform::kDemoRobot, FakePlatform::kDemoTunnel), req);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->data(), "hello");
  // An unknown robot and an unknown tunnel of a known robot are both UNAVAILABLE, as if offline. A
  // call that names no robot at all is a caller's mistake and gets INVALID_ARGUMENT.
  EXPECT_EQ(ping->Ping(Robot("00000000-0000-4000-8000-0000000000ff"), req).code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(ping->Ping(Robot(FakePlatform::kDemoRobot, "no-such-tunnel"), req).code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(ping->Ping(CallContext{}, req).code(), grpc::StatusCode::INVALID_ARGUMENT);

  auto robots = clients::NewRobotServiceClient(channel_)->ListRobots({}, {});
  ASSERT_TRUE(robots.ok());
  ASSERT_EQ(robots->robots_size(), 1);
  ASSERT_EQ(robots->robots(0).tunnels_size(), 1);
  const auto& tunnel = robots->robots(0).tunnels(0);
  EXPECT_EQ(ToUUID(&tunnel.id())->String(), FakePlatform::kDemoTunnel);
  // The checks inside the loop run only for a matching service, so without this flag a listing
  // that lacks it would pass.
  bool pty_listed = false;
  for (const auto& s : tunnel.services()) {
    if (s.name() != "robot_pty.PtyService") continue;
    pty_listed = true;
    EXPECT_EQ(s.version(), "20240129212000");
    ASSERT_EQ(s.streams_size(), 1);
    EXPECT_EQ(s.streams(0).name(), "/robot_pty.PtyService/AttachSession");
  }
  EXPECT_TRUE(pty_listed);

  // A misspelt name is answered UNIMPLEMENTED and logged as it was sent.
  grpc::GenericStub generic(channel_);
  grpc::ClientContext ctx;
  grpc::ByteBuffer out;
  grpc::Status st;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  grpc::Slice nothing("");
  grpc::ByteBuffer empty(&nothing, 1);
  // The reply arrives on a thread of gRPC, so the status and the flag are written under the mutex.
  // The context and the buffers are locals that must stay alive until the callback has run, which
  // the wait below ensures.
  generic.UnaryCall(&ctx, "/meta_backend.MetaService/FinishUpload", grpc::StubOptions(), &empty, &out,
                    [&](grpc::Status s) {
                      std::lock_guard<std::mutex> lock(mu);
                      st = s;
                      done = true;
                      cv.notify_one();
                    });
  std::unique_lock<std::mutex> lock(mu);
  // The predicate covers a callback that finishes before the wait begins. Since it notifies while
  // holding the lock, the waiter cannot go on and destroy the condition variable during that call.
  cv.wait(lock, [&] { return done; });
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);

  auto calls = platform_.fleet().Calls();
  // Four pings, the listing and the misspelt call make six, so refused calls are logged too. The
  // listing is at index 4 and the misspelt call at index 5.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].method, "/robot_ping.RobotPingService/Ping");
  EXPECT_EQ(calls[0].hostname, FakePlatform::kDemoRobot);
  EXPECT_EQ(calls[0].tunnel, FakePlatform::kDemoTunnel);
  EXPECT_EQ(calls[4].method, "/robot_tunnel.RobotService/ListRobots");
  EXPECT_EQ(calls[4].hostname, "");
  EXPECT_EQ(calls[5].method, "/meta_backend.MetaService/FinishUpload");
}

TEST_F(PlatformFakes, FaultsOnDemand) {
  auto ping = clients::NewRobotPingServiceClient(channel_);
  // A fault is set for one full method path and stays until another replaces it, as the slow one
  // does below.
  platform_.fleet().SetFault("/robot_ping.RobotPingService/Ping",
                             FleetFault{grpc::StatusCode::RESOURCE_EXHAUSTED, "robot is busy"});
  auto failed = ping->Ping(Robot(), {});
  EXPECT_EQ(failed.code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  // The description is the text as the server gave it, without the status code.
  EXPECT_EQ(failed.description(), "robot is busy");
  FleetFault slow;
  // A delay without an error status only holds the reply back for 50 ms.
  slow.delay_ms = 50;
  platform_.fleet().SetFault("/robot_ping.RobotPingService/Ping", slow);
  EXPECT_TRUE(ping->Ping(Robot(), {}).ok()) << "a slow reply still arrives";

  auto pty = clients::NewPtyServiceClient(channel_);
  auto session = pty->CreateSession(Robot(), {});
  ASSERT_TRUE(session.ok());
  FleetFault early;
  // With the limit at 2, the ATTACH and the one DATA message still go through and the echo
  // arrives; only the receive after it finds the end of the stream.
  early.end_stream_after = 2;
  platform_.fleet().SetFault("/robot_pty.PtyService/AttachSession", early);
  auto stream = pty->AttachSession(Robot());
  ASSERT_TRUE(stream.ok());
  robot_pty::PtyMsg attach;
  // The stream is opened for a robot, not for a session. This first message names the session, so
  // it has to be sent before any data.
  attach.set_type(robot_pty::PtyMsg::ATTACH);
  *attach.mutable_sessionid() = session->sessionid();
  ASSERT_FALSE((*stream)->Send(attach));
  robot_pty::PtyMsg data;
  data.set_type(robot_pty::PtyMsg::DATA);
  data.set_data("ls\n");
  ASSERT_FALSE((*stream)->Send(data));
  // The first message received is already the echo, so the ATTACH gets no answer of its own that a
  // reader would have to skip.
  auto echoed = (*stream)->Recv();
  ASSERT_TRUE(echoed.ok()) << echoed.error().message();
  EXPECT_EQ(echoed->data(), "ls\n");
  EXPECT_TRUE(clients::IsEndOfStream((*stream)->Recv().error())) << "the robot ended the stream early";
}

TEST_F(PlatformFakes, ADataRecordGoesFromRegistrationToReady) {
  auto meta = clients::NewMetaServiceClient(channel_);
  // The client picks the identifier itself, and the object key is derived from it, with .tar.gz
  // added. Each later step finds the record by this identifier alone.
  UUID id = UUID::New();
  meta_backend::PrepareUploadRequest prep;
  *prep.mutable_meta()->mutable_metaid() = FromUUID(id);
  *prep.mutable_meta()->mutable_robotid() = FromUUID(*UUID::Parse(FakePlatform::kDemoRobot));
  prep.mutable_meta()->set_metapath("/data/bag1");
  prep.set_s3serverkey("S3");
  auto prepared = meta->PrepareUpload({}, prep);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  EXPECT_EQ(prepared->objkey(), id.String() + ".tar.gz");
  EXPECT_FALSE(prepared->s3token().sk().empty());

  robot_upload_data::UploadFileRequest up;
  *up.mutable_metaid() = FromUUID(id);
  up.set_metapath("/data/bag1");
  auto uploading = clients::NewRobotUploadDataServiceClient(channel_)->UploadFile(Robot(), up);
  ASSERT_TRUE(uploading.ok());
  EXPECT_TRUE(uploading->exist());

  meta_backend::HeadMetaRequest head;
  *head.mutable_metaid() = FromUUID(id);
  // Registering the record and asking the robot to upload leave it in UPLOADING; only FinishUplod
  // moves it to READY.
  EXPECT_EQ(meta->HeadMeta({}, head)->content().state(), meta_backend::UPLOADING);
  meta_backend::FinishUplodRequest fin;
  *fin.mutable_meta()->mutable_metaid() = FromUUID(id);
  fin.mutable_meta()->set_etag("e1");
  // The length is reported by the finishing call and read back with the record; no object of 42
  // bytes is stored by this test.
  fin.mutable_meta()->set_contentlength(42);
  ASSERT_TRUE(meta->FinishUplod({}, fin).ok());
  auto ready = meta->HeadMeta({}, head);
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(ready->content().state(), meta_backend::READY);
  EXPECT_EQ(ready->content().contentlength(), 42);
  EXPECT_EQ(meta->ListObj({}, {})->contents_size(), 1);

  meta_backend::HeadMetaRequest missing;
  *missing.mutable_metaid() = FromUUID(UUID::New());
  // A freshly made identifier cannot belong to the record above, so this reaches the path for an
  // unknown one.
  EXPECT_EQ(meta->HeadMeta({}, missing).code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(PlatformFakes, ConfigurationAndReleasesKeepTheirState) {
  auto config = clients::NewConfigManageServiceClient(channel_);
  config_manage::CreateLabelValueRequest label;
  label.set_labelname("floor-3");
  label.set_value(R"({"speed":1})");
  auto created = config->CreateLabelValue({}, label);
  ASSERT_TRUE(created.ok());
  // The binding works with identifiers: the robot's is parsed from its text and the label's is the
  // one returned on creation.
  config_manage::BindRobotLabelRequest bind;
  *bind.add_robotid() = FromUUID(*UUID::Parse(FakePlatform::kDemoRobot));
  *bind.add_labelid() = created->label().labelid();
  ASSERT_TRUE(config->BindRobotLabel({}, bind).ok());
  config_manage::GetConfigsRequest get;
  *get.mutable_robotid() = bind.robotid(0);
  auto configs = config->GetConfigs({}, get);
  ASSERT_TRUE(configs.ok());
  // The result is a map keyed by label name. The count is asserted first because at needs the key
  // to exist.
  ASSERT_EQ(configs->versions().count("floor-3"), 1u);
  EXPECT_EQ(configs->versions().at("floor-3").id().uuid(), created->label().labelid().uuid());

  auto ota = clients::NewOtaServerClient(channel_);
  ota_server::CreateChannelReq channel;
  channel.set_channel_name("beta");
  channel.set_default_branch("main");
  ASSERT_TRUE(ota->CreateChannel({}, channel).ok());
  // A channel name can be taken only once, and the refused second call leaves the first channel
  // usable for the steps below.
  EXPECT_EQ(ota->CreateChannel({}, channel).code(), grpc::StatusCode::ALREADY_EXISTS);
  // The package is stored before the release is made, under main, the channel's default branch.
  // The release request names only a channel and a version, so the module found in it at the end
  // comes from this step.
  ota_server::UpdatePackageReq pkg;
  pkg.set_module_name("nav");
  pkg.set_branch("main");
  pkg.add_packages()->set_name("nav-core");
  ASSERT_TRUE(ota->UpdatePackage({}, pkg).ok());
  ota_server::CreateReleaseReq rel;
  rel.set_channel_name("beta");
  rel.set_version("20260101-120000");
  ASSERT_TRUE(ota->CreateRelease({}, rel).ok());
  // Ties the robot to the channel. The query below names only the robot, so without this link it
  // could not lead to the release.
  ota_server::RobotChannelAssociationReq assoc;
  assoc.set_robot_uuid(FakePlatform::kDemoRobot);
  assoc.set_channel_name("beta");
  ASSERT_TRUE(ota->RobotChannelAssociation({}, assoc).ok());
  ota_server::GetRobotReleaseReq which;
  which.set_robot_uuid(FakePlatform::kDemoRobot);
  auto release = ota->GetRobotRelease({}, which);
  ASSERT_TRUE(release.ok()) << release.error().message();
  EXPECT_EQ(release->version(), "20260101-120000");
  ASSERT_EQ(release->modules_size(), 1);
  EXPECT_EQ(release->modules(0).packages(0).name(), "nav-core");

  // The forced outcome travels inside a successful reply: the call itself is ok, and FAIL is the
  // value of its result field.
  platform_.SetInstallResult(robot_ota_server::FAIL);
  EXPECT_EQ(clients::NewRobotOtaServerClient(channel_)->Install({}, {})->result(), robot_ota_server::FAIL);
}

}  // namespace
}  // namespace tallowin::platform::fakes
