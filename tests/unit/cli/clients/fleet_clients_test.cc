// The fleet service clients against a real gRPC server over TLS that records
// each call as it arrived on the wire.
#include "cli/clients/fleet_clients.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "cli/clients/pty_client.h"
#include "robot-libs/protobuf/text.h"
#include "tests/support/client_ops.h"
#include "tests/unit/cli/clients/recording_server.h"

namespace tallowin::cli::clients {
namespace {

using testing::RecordedCall;
using testing::RecordingServer;
using testing::ScriptedReply;

using Outcome = testing::CallOutcome;
using Op = testing::ClientOp;

// One operation of one client, called with a default request.
template <typename Method>
Op Call(Method method) {
  // Wraps a member function pointer so that clients of different classes and request types fit in
  // one table and run through the same loop.
  return testing::ClientCall(method);
}

struct OpCase {
  const char* full_name;  // letter for letter as the wire must carry it
  bool robot_side;        // reached through the gateway with the robot metadata
  Op call;
};

// The names are written out as literals, not taken from the clients, so a client that calls a
// wrong path fails the comparison. AttachSession is not in the table because it opens a stream;
// the AttachSessionStream tests cover it.
const std::vector<OpCase>& AllOperations() {
  static const std::vector<OpCase> ops = {
      {"/robot_pty.PtyService/GetVersion", true, Call(&PtyServiceClient::GetVersion)},
      {"/robot_pty.PtyService/CreateSession", true, Call(&PtyServiceClient::CreateSession)},
      {"/robot_pty.PtyService/ListSessions", true, Call(&PtyServiceClient::ListSessions)},
      {"/robot_pty.PtyService/CloseSession", true, Call(&PtyServiceClient::CloseSession)},
      {"/robot_tunnel.RobotService/GetRobotsStatus", false, Call(&RobotServiceClient::GetRobotsStatus)},
      {"/robot_tunnel.RobotService/GetRobotsServices", false, Call(&RobotServiceClient::GetRobotsServices)},
      {"/robot_tunnel.RobotService/ListRobots", false, Call(&RobotServiceClient::ListRobots)},
      {"/robot_ping.RobotPingService/GetVersion", true, Call(&RobotPingServiceClient::GetVersion)},
      {"/robot_ping.RobotPingService/Ping", true, Call(&RobotPingServiceClient::Ping)},
      {"/robot_config_manage.RobotConfigManageService/GetVersion", true,
       Call(&RobotConfigManageServiceClient::GetVersion)},
      {"/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate", true,
       Call(&RobotConfigManageServiceClient::TriggerConfigsUpdate)},
      {"/robot_upload_data.RobotUploadDataService/GetVersion", true, Call(&RobotUploadDataServiceClient::GetVersion)},
      {"/robot_upload_data.RobotUploadDataService/UploadFile", true, Call(&RobotUploadDataServiceClient::UploadFile)},
      {"/meta_backend.MetaService/FinishUplod", false, Call(&MetaServiceClient::FinishUplod)},
      {"/meta_backend.MetaService/PrepareUpload", false, Call(&MetaServiceClient::PrepareUpload)},
      {"/meta_backend.MetaService/ListObj", false, Call(&MetaServiceClient::ListObj)},
      {"/meta_backend.MetaService/HeadMeta", false, Call(&MetaServiceClient::HeadMeta)},
      {"/meta_backend.MetaService/GetObj", false, Call(&MetaServiceClient::GetObj)},
      {"/meta_backend.MetaService/ListS3Servers", false, Call(&MetaServiceClient::ListS3Servers)},
      {"/meta_backend.MetaService/UpdateState", false, Call(&MetaServiceClient::UpdateState)},
      {"/meta_backend.MetaService/ListObjWithRangeTime", false, Call(&MetaServiceClient::ListObjWithRangeTime)},
      {"/config_manage.ConfigManageService/CreateConfigFile", false,
       Call(&ConfigManageServiceClient::CreateConfigFile)},
      {"/config_manage.ConfigManageService/UpdateConfigFile", false,
       Call(&ConfigManageServiceClient::UpdateConfigFile)},
      {"/config_manage.ConfigManageService/DelConfigFile", false, Call(&ConfigManageServiceClient::DelConfigFile)},
      {"/config_manage.ConfigManageService/CreateLabelValue", false,
       Call(&ConfigManageServiceClient::CreateLabelValue)},
      {"/config_manage.ConfigManageService/UpdateLabelValue", false,
       Call(&ConfigManageServiceClient::UpdateLabelValue)},
      {"/config_manage.ConfigManageService/DelLabelValue", false, Call(&ConfigManageServiceClient::DelLabelValue)},
      {"/config_manage.ConfigManageService/CreateRobotValue", false,
       Call(&ConfigManageServiceClient::CreateRobotValue)},
      {"/config_manage.ConfigManageService/UpdateRobotValue", false,
       Call(&ConfigManageServiceClient::UpdateRobotValue)},
      {"/config_manage.ConfigManageService/DelRobotValue", false, Call(&ConfigManageServiceClient::DelRobotValue)},
      {"/config_manage.ConfigManageService/BindRobotLabel", false, Call(&ConfigManageServiceClient::BindRobotLabel)},
      {"/config_manage.ConfigManageService/RemoveRobotLabel", false,
       Call(&ConfigManageServiceClient::RemoveRobotLabel)},
      {"/config_manage.ConfigManageService/ListConfigFile", false, Call(&ConfigManageServiceClient::ListConfigFile)},
      {"/config_manage.ConfigManageService/GetConfigFile", false, Call(&ConfigManageServiceClient::GetConfigFile)},
      {"/config_manage.ConfigManageService/ListLabel", false, Call(&ConfigManageServiceClient::ListLabel)},
      {"/config_manage.ConfigManageService/GetLabelValue", false, Call(&ConfigManageServiceClient::GetLabelValue)},
      {"/config_manage.ConfigManageService/ListRobot", false, Call(&ConfigManageServiceClient::ListRobot)},
      {"/config_manage.ConfigManageService/GetRobotValue", false, Call(&ConfigManageServiceClient::GetRobotValue)},
      {"/config_manage.ConfigManageService/GetConfigFromRobot", false,
       Call(&ConfigManageServiceClient::GetConfigFromRobot)},
      {"/config_manage.ConfigManageService/GetConfigs", false, Call(&ConfigManageServiceClient::GetConfigs)},
      {"/ota_server.OtaServer/UpdatePackage", false, Call(&OtaServerClient::UpdatePackage)},
      {"/ota_server.OtaServer/CreateRelease", false, Call(&OtaServerClient::CreateRelease)},
      {"/ota_server.OtaServer/RobotChannelAssociation", false, Call(&OtaServerClient::RobotChannelAssociation)},
      {"/ota_server.OtaServer/GetRobotRelease", false, Call(&OtaServerClient::GetRobotRelease)},
      {"/ota_server.OtaServer/CreateChannel", false, Call(&OtaServerClient::CreateChannel)},
      {"/ota_server.OtaServer/GetUpgradeHistory", false, Call(&OtaServerClient::GetUpgradeHistory)},
      {"/ota_server.OtaServer/GetChannelList", false, Call(&OtaServerClient::GetChannelList)},
      {"/ota_server.OtaServer/DelChannel", false, Call(&OtaServerClient::DelChannel)},
      {"/ota_server.OtaServer/UnbindRobotChannel", false, Call(&OtaServerClient::UnbindRobotChannel)},
      {"/robot_ota_server.RobotOtaServer/Install", false, Call(&RobotOtaServerClient::Install)},
      {"/robot_ota_server.RobotOtaServer/WhetherOTA", false, Call(&RobotOtaServerClient::WhetherOTA)},
      {"/robot_ota_server.RobotOtaServer/GetOTAStatus", false, Call(&RobotOtaServerClient::GetOTAStatus)},
  };
  return ops;
}

// The marker keeps a key that was never sent distinct from one sent with an empty value.
std::string MetaValue(const RecordedCall& call, const std::string& key) {
  auto it = call.metadata.find(key);
  return it == call.metadata.end() ? "<absent>" : it->second;
}

// On a refused text this marks the test as failed and returns an empty context, so the caller
// carries on and its own metadata checks fail as well.
CallContext RobotCtx(const std::string& robot, const std::string& tunnel = "") {
  auto ctx = RobotCallContext(robot, tunnel);
  EXPECT_TRUE(ctx.ok()) << ctx.error().message();
  return ctx.ok() ? *ctx : CallContext{};
}

TEST(FleetClients, EveryOperationCallsItsFullMethodNameWithTheRightMetadata) {
  RecordingServer server;
  // Zero bytes parse as a message with no fields set, so this single reply serves operations with
  // different reply types.
  server.Reply(ScriptedReply{.frames = {""}});
  auto channel = server.Channel();
  for (const auto& op : AllOperations()) {
    SCOPED_TRACE(op.full_name);
    // Forgets the previous operation's call, so the count of one below belongs to this operation
    // alone. The scripted reply must survive this, since it is set once before the loop.
    server.Clear();
    // Operations that are not robot-side get an empty context, and the checks below then demand
    // that both keys are missing, not merely empty.
    CallContext ctx = op.robot_side ? RobotCtx("robot-7", "tunnel-9") : CallContext{};
    Outcome out = op.call(channel, ctx);
    EXPECT_TRUE(out.ok) << out.error;
    auto calls = server.Calls();
    // An ASSERT, because calls[0] would be out of bounds if nothing arrived. It ends the test, so
    // later operations are not tried.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, op.full_name);
    EXPECT_EQ(MetaValue(calls[0], "hostname"), op.robot_side ? "robot-7" : "<absent>");
    EXPECT_EQ(MetaValue(calls[0], "tunnel"), op.robot_side ? "tunnel-9" : "<absent>");
  }
}

TEST(FleetClients, AnErrorStatusComesBackWithItsCodeAndMessageUnchanged) {
  RecordingServer server;
  // The ö is deliberate test input: gRPC percent-encodes non-ASCII bytes of a status message on
  // the wire, so the comparison also covers decoding them again.
  const std::string message = "no such record: 00112233 (größe 0)";
  // With no frames the client receives only the status, as a failed unary call has no reply
  // message.
  server.Reply(ScriptedReply{.frames = {}, .status = grpc::Status(grpc::StatusCode::NOT_FOUND, message)});
  auto channel = server.Channel();
  for (const auto& op : AllOperations()) {
    SCOPED_TRACE(op.full_name);
    Outcome out = op.call(channel, op.robot_side ? RobotCtx("robot-7") : CallContext{});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.code, grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(out.description, message);
    // The printed error spells the code NotFound, unlike the NOT_FOUND of the C++ enum, while
    // description holds the bare message without this prefix.
    EXPECT_EQ(out.error, "rpc error: code = NotFound desc = " + message);
  }
}

TEST(FleetClients, RequestAndReplyCrossTheWireIntact) {
  RecordingServer server;
  robot_ping::PingResponse echoed;
  echoed.set_data("hello");
  server.Reply(ScriptedReply{.frames = {echoed.SerializeAsString()}});
  auto client = NewRobotPingServiceClient(server.Channel());
  robot_ping::PingRequest req;
  req.set_data("hello");
  auto r = client->Ping(RobotCtx("00112233-4455-6677-8899-aabbccddeeff"), req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->data(), "hello");
  EXPECT_EQ(r.code(), grpc::StatusCode::OK);
  auto calls = server.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Compares raw bytes, so a mistake made alike in writing and reading would still show. 0x0a is
  // field 1 with wire type 2 (1 << 3 | 2), 0x05 is the length, and hello follows. The \x05 escape
  // ends there because h is not a hex digit.
  EXPECT_EQ(calls[0].requests, std::vector<std::string>{std::string("\x0a\x05hello")});
  EXPECT_EQ(MetaValue(calls[0], "hostname"), "00112233-4455-6677-8899-aabbccddeeff");
  // RobotCtx was given no tunnel, and an empty tunnel must leave the key out instead of sending an
  // empty value.
  EXPECT_EQ(MetaValue(calls[0], "tunnel"), "<absent>");
}

TEST(RobotCallContext, RefusesTextsThatCannotTravelAsMetadata) {
  // Printable ASCII runs from 0x20 to 0x7e. The accepted second case includes both ends, space and
  // ~, while 0x7f, control characters and the UTF-8 bytes 0xc3 0xa9 fall outside. Empty texts
  // pass, and either argument alone can cause a refusal.
  struct Case {
    std::string robot, tunnel;
    bool ok;
  } cases[] = {
      {"00112233-4455-6677-8899-aabbccddeeff", "", true},
      {"robot 1 ~!", "tunnel-1", true},
      {"", "", true},
      {"robot\r\n", "", false},
      {"robot", "tun\nnel", false},
      {"tab\there", "", false},
      {"del\x7f", "", false},
      {"caf\xc3\xa9", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.robot + "|" + c.tunnel);
    auto ctx = RobotCallContext(c.robot, c.tunnel);
    EXPECT_EQ(ctx.ok(), c.ok);
    if (!c.ok) {
      EXPECT_NE(ctx.error().message().find("printable ASCII"), std::string::npos);
    }
  }
}

TEST(RobotCallContext, AnIllegalValueFailsTheCallBeforeAnythingIsSent) {
  RecordingServer server;
  server.Reply(ScriptedReply{.frames = {""}});
  // Built directly, without RobotCallContext, so its check is bypassed and the call itself has to
  // refuse the value. Sent as it stands, the line break could be read as the start of another
  // header.
  CallContext bad{{{"hostname", "robot\r\nX-Injected: 1"}}};
  auto unary = NewRobotPingServiceClient(server.Channel())->Ping(bad, {});
  EXPECT_FALSE(unary.ok());
  EXPECT_EQ(unary.code(), grpc::StatusCode::INVALID_ARGUMENT);
  // A stream has to fail when it is opened, not at its first Send, so the caller never holds a
  // stream for a refused context.
  auto stream = NewPtyServiceClient(server.Channel())->AttachSession(bad);
  EXPECT_FALSE(stream.ok());
  // The server is scripted to answer successfully, so together with the failures above an empty
  // list shows that both refusals came from the client side.
  EXPECT_TRUE(server.Calls().empty());
}

// Only sk is masked. The access key ak must stay readable, so masking the whole s3token would fail
// the last check.
TEST(FleetClients, StorageSecretsAreMaskedWhenPrinted) {
  meta_backend::GetObjResponse reply;
  reply.mutable_s3token()->set_ak("AKIDPLAIN");
  reply.mutable_s3token()->set_sk("very-secret-key");
  std::string text = ShortText(reply);
  EXPECT_EQ(text.find("very-secret-key"), std::string::npos) << text;
  EXPECT_NE(text.find("***"), std::string::npos) << text;
  EXPECT_NE(text.find("AKIDPLAIN"), std::string::npos) << text;
}

// Sets the type alone; callers add the payload that goes with it.
robot_pty::PtyMsg Frame(robot_pty::PtyMsg::MsgType type) {
  robot_pty::PtyMsg m;
  m.set_type(type);
  return m;
}

robot_pty::PtyMsg Parse(const std::string& bytes) {
  robot_pty::PtyMsg m;
  EXPECT_TRUE(m.ParseFromString(bytes));
  return m;
}

TEST(AttachSessionStream, FramesFlowBothWaysAndTheEndOfStreamIsNoError) {
  RecordingServer server;
  auto bye = Frame(robot_pty::PtyMsg::DATA);
  bye.set_data("bye");
  // With echo on, each frame sent comes back at once, and the scripted bye is read only after
  // CloseSend.
  server.Reply(ScriptedReply{.frames = {bye.SerializeAsString()}, .echo = true});
  auto opened = NewPtyServiceClient(server.Channel())->AttachSession(RobotCtx("robot-7", "tunnel-9"));
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  auto stream = *opened;

  std::vector<robot_pty::PtyMsg> sent;
  sent.push_back(Frame(robot_pty::PtyMsg::ATTACH));
  sent.back().mutable_sessionid()->set_uuid(std::string(16, '\x11'));
  sent.push_back(Frame(robot_pty::PtyMsg::WINCH));
  sent.back().mutable_win()->set_rows(24);
  sent.back().mutable_win()->set_cols(80);
  sent.push_back(Frame(robot_pty::PtyMsg::DATA));
  // Setting an empty string still selects the data member of the oneof. Without this call the
  // frame would carry no payload at all, which the msg_case check at the end tells apart.
  sent.back().set_data("");
  sent.push_back(Frame(robot_pty::PtyMsg::DATA));
  sent.back().set_data(std::string(1024, 'k'));
  // Send and Recv alternate, so each echo is compared with the frame just sent, and a lost or
  // reordered frame shows up at once. Send returns an error that tests true on failure, hence
  // ASSERT_FALSE.
  for (const auto& m : sent) {
    ASSERT_FALSE(stream->Send(m)) << "send";
    auto got = stream->Recv();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->SerializeAsString(), m.SerializeAsString());
  }
  // Closes only the sending half; bye and the end of the stream are still to be received.
  EXPECT_FALSE(stream->CloseSend());

  robot_pty::PtyMsg last;
  EXPECT_FALSE(stream->RecvMsg(&last));
  EXPECT_EQ(last.data(), "bye");
  // The end of the stream comes back as an error so that a read loop stops, but its code is OK.
  // Callers must ask IsEndOfStream, since ok() alone cannot tell a normal end from a failure.
  auto end = stream->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(IsEndOfStream(end.error()));
  EXPECT_EQ(end.code(), grpc::StatusCode::OK);
  EXPECT_TRUE(IsEndOfStream(stream->Send(sent[2]))) << "the stream is over";

  auto calls = server.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/robot_pty.PtyService/AttachSession");
  EXPECT_EQ(MetaValue(calls[0], "hostname"), "robot-7");
  EXPECT_EQ(MetaValue(calls[0], "tunnel"), "tunnel-9");
  // Four frames, not five: the Send tried after the end must not have reached the server.
  ASSERT_EQ(calls[0].requests.size(), sent.size());
  EXPECT_EQ(Parse(calls[0].requests[2]).msg_case(), robot_pty::PtyMsg::kData) << "empty data is still set";
}

TEST(AttachSessionStream, AFailedCallIsToldApartFromTheEndOfTheStream) {
  RecordingServer server;
  ScriptedReply gone;
  gone.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "robot went away");
  // The server ends the call after one request, so the ATTACH frame can be sent before Recv
  // reports the failure.
  gone.finish_after = 1;
  server.Reply(gone);
  auto opened = NewPtyServiceClient(server.Channel())->AttachSession(RobotCtx("robot-7"));
  ASSERT_TRUE(opened.ok());
  auto stream = *opened;
  ASSERT_FALSE(stream->Send(Frame(robot_pty::PtyMsg::ATTACH)));
  auto got = stream->Recv();
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(IsEndOfStream(got.error()));
  EXPECT_EQ(got.code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(got.description(), "robot went away");
  EXPECT_EQ(got.error().message(), "rpc error: code = Unavailable desc = robot went away");
  // A Send after the failure must also report something other than a normal end, or a thread that
  // only sends would take the broken call for a finished session.
  Error again = stream->Send(Frame(robot_pty::PtyMsg::DATA));
  EXPECT_TRUE(again);
  EXPECT_FALSE(IsEndOfStream(again));
}

TEST(AttachSessionStream, SendsFromSeveralThreadsArriveWholeAndInOrder) {
  RecordingServer server;
  // The default reply has no frames and an OK status, so the only thing left to receive is the end
  // of the stream.
  server.Reply(ScriptedReply{});
  auto opened = NewPtyServiceClient(server.Channel())->AttachSession(RobotCtx("robot-7"));
  ASSERT_TRUE(opened.ok());
  auto stream = *opened;
  constexpr int kPerThread = 200;
  auto pump = [&](char tag) {
    for (int i = 0; i < kPerThread; i++) {
      auto m = Frame(robot_pty::PtyMsg::DATA);
      // Each frame names its thread and position and is then padded, so a7 is followed by 512 more
      // letters a, 514 bytes in all. Bytes mixed in from the other thread, or a cut frame, break
      // the exact comparison below.
      m.set_data(std::string(1, tag) + std::to_string(i) + std::string(512, tag));
      EXPECT_FALSE(stream->Send(m));
    }
  };
  std::thread a(pump, 'a'), b(pump, 'b');
  // Both threads must be done before CloseSend, because nothing may be sent once the sending half
  // is closed.
  a.join();
  b.join();
  ASSERT_FALSE(stream->CloseSend());
  // Waiting for the end means the server has finished the call before its recorded requests are
  // counted.
  EXPECT_TRUE(IsEndOfStream(stream->Recv().error()));

  auto calls = server.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].requests.size(), 2u * kPerThread);
  // One counter per thread, as the two may interleave freely but each must keep its own order. a0,
  // b0, a1 passes; a1 before a0 fails because next[0] is still 0. With the total of 400, this also
  // rules out lost and repeated frames.
  int next[2] = {0, 0};
  for (const auto& bytes : calls[0].requests) {
    auto m = Parse(bytes);
    int who = m.data()[0] == 'a' ? 0 : 1;
    EXPECT_EQ(m.data(), std::string(1, m.data()[0]) + std::to_string(next[who]) + std::string(512, m.data()[0]));
    next[who]++;
  }
}

}  // namespace
}  // namespace tallowin::cli::clients
