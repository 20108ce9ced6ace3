// The robot API server and robot middleware bridge clients against real gRPC
// servers on loopback over TLS. The servers answer only the method names
// written here, letter for letter, and record what each call carried.
#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/clients/robot_api_server_client.h"
#include "cli/clients/rosproxy_client.h"
#include "tests/support/grpc_server.h"
#include "tests/support/pki.h"

namespace tallowin::testing {
namespace {

using cli::clients::CallContext;
using cli::clients::CallResult;
using google::protobuf::util::MessageDifferencer;

// A received message may be split over several slices, so the pieces are joined in order. A buffer
// that cannot be dumped gives an empty string, the same result as an empty message.
std::string Bytes(const grpc::ByteBuffer& buf) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buf.Dump(&slices).ok()) return out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// The slice copies the bytes, so the buffer does not depend on the argument afterwards. An empty
// string still gives a valid buffer with a zero-length message, which a default-constructed
// ByteBuffer is not.
grpc::ByteBuffer Buffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// A unary call leaves one entry in requests, a stream one entry per message read, so an empty
// message shows up as "" and not as a missing entry.
struct RecordedCall {
  std::string method;
  std::multimap<std::string, std::string> metadata;
  std::vector<std::string> requests;  // raw request messages, in order
};

// A service that serves raw messages under explicit full method names.
class RawService : public grpc::Service {
 public:
  // Answers full_name with reply's bytes, or with status when it is not OK.
  void Unary(const std::string& full_name, const google::protobuf::Message& reply,
             grpc::Status status = grpc::Status::OK) {
    // Serialized at registration and captured by value, so the caller's reply message need not
    // live until a call arrives.
    std::string bytes = reply.SerializeAsString();
    // gRPC stores the method name as a bare pointer, and the lambda below captures the same
    // pointer, so both need a string that lives as long as the service.
    const char* name = keep(full_name);
    // AddMethod takes ownership of the method object, which in turn owns its handler, so neither
    // is deleted here. With ByteBuffer as request and reply type, gRPC hands the bytes over
    // without parsing them. The RPC kind must agree with the handler template used.
    AddMethod(new grpc::internal::RpcServiceMethod(
        name, grpc::internal::RpcMethod::NORMAL_RPC,
        new grpc::internal::RpcMethodHandler<RawService, grpc::ByteBuffer, grpc::ByteBuffer>(
            [name, bytes, status](RawService* self, grpc::ServerContext* ctx, const grpc::ByteBuffer* req,
                                  grpc::ByteBuffer* resp) {
              // Recorded ahead of the status check, so a call that is answered with an error is
              // counted as well.
              self->record(name, ctx, {Bytes(*req)});
              // The reply buffer stays unset here: on a failing status gRPC sends the status
              // alone, without a message.
              if (!status.ok()) return status;
              *resp = Buffer(bytes);
              return grpc::Status::OK;
            },
            this)));
  }
  // Answers every message of a bidirectional stream with reply, until the
  // client half-closes.
  void Bidi(const std::string& full_name, const google::protobuf::Message& reply) {
    std::string bytes = reply.SerializeAsString();
    const char* name = keep(full_name);
    AddMethod(new grpc::internal::RpcServiceMethod(
        name, grpc::internal::RpcMethod::BIDI_STREAMING,
        new grpc::internal::BidiStreamingHandler<RawService, grpc::ByteBuffer, grpc::ByteBuffer>(
            [name, bytes](RawService* self, grpc::ServerContext* ctx,
                          grpc::ServerReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>* stream) {
              std::vector<std::string> got;
              grpc::ByteBuffer in;
              // Read returns false once the client has half-closed or the call is broken. Each
              // message is answered before the next is read, so a client can wait for a reply
              // while its sending side is still open; two requests give two replies.
              while (stream->Read(&in)) {
                got.push_back(Bytes(in));
                stream->Write(Buffer(bytes));
              }
              // The whole stream becomes one record, made after the last read but before the
              // status goes out. A client that has seen the end of the stream will therefore find
              // its call in calls().
              self->record(name, ctx, got);
              return grpc::Status::OK;
            },
            this)));
  }
  // Reads a client stream to its end and answers once with reply.
  void ClientStreaming(const std::string& full_name, const google::protobuf::Message& reply) {
    std::string bytes = reply.SerializeAsString();
    const char* name = keep(full_name);
    // The handler fills a single reply buffer, which gRPC sends after the lambda returns, so the
    // client gets nothing back before it has closed its sending side.
    AddMethod(new grpc::internal::RpcServiceMethod(
        name, grpc::internal::RpcMethod::CLIENT_STREAMING,
        new grpc::internal::ClientStreamingHandler<RawService, grpc::ByteBuffer, grpc::ByteBuffer>(
            [name, bytes](RawService* self, grpc::ServerContext* ctx, grpc::ServerReader<grpc::ByteBuffer>* reader,
                          grpc::ByteBuffer* resp) {
              std::vector<std::string> got;
              grpc::ByteBuffer in;
              while (reader->Read(&in)) got.push_back(Bytes(in));
              // As in Bidi, the record is stored before the status is returned, so it is in place
              // by the time the client has its reply.
              self->record(name, ctx, got);
              *resp = Buffer(bytes);
              return grpc::Status::OK;
            },
            this)));
  }

  // Returns a copy taken under the lock, so a test can index it while handler threads may still
  // append. It does not wait: the handlers record before they return, so a call whose result the
  // client holds is already listed.
  std::vector<RecordedCall> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  // A deque leaves its existing elements where they are when one is added at the end, so pointers
  // handed out earlier stay valid as more methods are registered. A vector could move its strings
  // while growing and leave those pointers dangling.
  const char* keep(const std::string& name) { return names_.emplace_back(name).c_str(); }
  // Runs on gRPC's handler threads. The metadata is copied into strings because the context's keys
  // and values are views into memory of the call and end with it.
  void record(const char* name, grpc::ServerContext* ctx, std::vector<std::string> requests) {
    RecordedCall call{name, {}, std::move(requests)};
    for (const auto& [k, v] : ctx->client_metadata()) {
      call.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    }
    // Locked just for the append; the copying above works on a local record and needs no lock.
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }

  std::deque<std::string> names_;  // the handlers keep pointers to these
  std::mutex mu_;
  std::vector<RecordedCall> calls_;
};

// Creating a channel does not connect. An address where nothing listens is accepted here, and the
// failure appears in the first call made over the channel.
std::shared_ptr<grpc::Channel> TlsChannel(const std::string& target) {
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = TestPki().ca_pem;
  return grpc::CreateChannel(target, grpc::SslCredentials(opts));
}

// The marker tells a key that was not sent apart from one sent with an empty value, and it reads
// clearly in a failed comparison.
std::string Value(const std::multimap<std::string, std::string>& md, const std::string& key) {
  auto it = md.find(key);
  return it == md.end() ? "<absent>" : it->second;
}

// Checks the two forms of one error: description is the server's message as sent, text is that
// message with the code's name in front. The ASSERT leaves this helper alone, so the calling test
// goes on after a failure here.
template <typename T>
void ExpectStatus(const CallResult<T>& r, grpc::StatusCode code, const std::string& description,
                  const std::string& text) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), code);
  EXPECT_EQ(r.description(), description);
  EXPECT_EQ(r.error().message(), text);
}

// 36 characters long, a length that the expected request bytes in
// GetRobotInfosGoesOutWithoutRobotMetadata depend on.
const char kRobot[] = "0c1a2b3c-4d5e-4f60-8a7b-9c8d7e6f5a4b";

// One table drives the whole test: its rows register the replies, make the calls and then serve as
// the expected record. The calls run one after another, so the record at index i belongs to row i.
TEST(RobotProxyClientTest, MethodsGoOutUnderTheirFullNamesWithTheRobotMetadata) {
  rosproxy::CurMapResp cur_map;
  cur_map.mutable_mapinfo();  // present but empty
  rosproxy::CurTaskOpResp task_op;
  // A submessage that is present but empty is still written as a tag and a zero length, so losing
  // its presence on the way would change the bytes compared below.
  task_op.mutable_taskdesc();
  rosproxy::GetBuildMapResp build_map;
  build_map.mutable_map()->set_map("P5");
  build_map.mutable_map()->set_resolution(0.05f);
  build_map.mutable_map()->add_origin(-1.5);
  rosproxy::GetCurPathResp cur_path;
  cur_path.mutable_taskdesc();
  rosproxy::GetLiftConfigResp lift;
  lift.set_id(lift_system::LiftSystemId(1));
  // The byte comparison covers this field too: the client has to hand the value over as it came,
  // not masked or dropped.
  lift.mutable_config()->set_wl_app_secret("s3cr3t");
  // This reply and the next two have no field set and serialize to zero bytes, so their rows also
  // show that an empty reply counts as a success.
  rosproxy::FsmStatusResp fsm;
  rosproxy::StartTelecontrolResp start_tele;
  rosproxy::StopTelecontrolResp stop_tele;
  rosproxy::CompartmentMappingIsCompleteResp complete;
  complete.set_is_complete(true);

  using Call = std::function<Result<std::string>(cli::clients::RobotProxyClient&, const CallContext&)>;
  // Wraps an operation: the reply's bytes, or the call's error.
  auto op = [](auto method, auto req) -> Call {
    // The operations have different request and reply types. Capturing the member pointer and the
    // request by value, and turning the reply into bytes, gives them one signature that fits a
    // table.
    return [method, req](cli::clients::RobotProxyClient& c, const CallContext& ctx) -> Result<std::string> {
      auto r = (c.*method)(ctx, req);
      if (!r) return r.error();
      return r->SerializeAsString();
    };
  };
  using C = cli::clients::RobotProxyClient;
  struct Case {
    const char* method;
    // A reference, so the messages above must outlive the table. The task_op message serves two
    // rows, CancelAllTask and GetCurTaskIDInfo.
    const google::protobuf::Message& reply;
    Call call;
  } cases[] = {
      {"/rosproxy.RobotProxy/GetCurMap", cur_map, op(&C::GetCurMap, rosproxy::CurMapReq())},
      {"/rosproxy.RobotProxy/CancelAllTask", task_op, op(&C::CancelAllTask, rosproxy::CurTaskOpReq())},
      {"/rosproxy.RobotProxy/GetBuildMap", build_map, op(&C::GetBuildMap, rosproxy::GetBuildMapReq())},
      {"/rosproxy.RobotProxy/GetCurPath", cur_path, op(&C::GetCurPath, rosproxy::GetCurPathReq())},
      {"/rosproxy.RobotProxy/GetLiftConfig", lift, op(&C::GetLiftConfig, rosproxy::GetLiftConfigReq())},
      // Names whose spelling differs from their messages.
      {"/rosproxy.RobotProxy/GetFSMStatus", fsm, op(&C::GetFSMStatus, rosproxy::FsmStatusReq())},
      {"/rosproxy.RobotProxy/StartTeleControl", start_tele, op(&C::StartTeleControl, rosproxy::StartTelecontrolReq())},
      {"/rosproxy.RobotProxy/StopTelecontrol", stop_tele, op(&C::StopTelecontrol, rosproxy::StopTelecontrolReq())},
      {"/rosproxy.RobotProxy/GetCurTaskIDInfo", task_op, op(&C::GetCurTaskIDInfo, rosproxy::CurTaskOpReq())},
      {"/rosproxy.RobotProxy/CompartmentMappingisCompelete", complete,
       op(&C::CompartmentMappingisCompelete, rosproxy::CompartmentMappingIsCompleteReq())},
  };

  // Declared before the server, so it is destroyed after it: the server works with a pointer to
  // the service.
  RawService service;
  // Every method has to be added before the server starts, since gRPC takes over a service's
  // method list when the server is built.
  for (const auto& c : cases) service.Unary(c.method, c.reply);
  TestGrpcServer server;
  server.Register(&service);
  server.Start();
  auto client = cli::clients::NewRobotProxyClient(TlsChannel(server.target()));
  auto ctx = cli::clients::RobotCallContext(kRobot, "tunnel-7");
  ASSERT_TRUE(ctx.ok()) << ctx.error().message();

  for (const auto& c : cases) {
    auto got = c.call(*client, *ctx);
    ASSERT_TRUE(got.ok()) << c.method << ": " << got.error().message();
    EXPECT_EQ(*got, c.reply.SerializeAsString()) << c.method;
  }
  auto calls = service.calls();
  // Guards the indexing of cases below, and also shows that each operation reached the server
  // exactly once.
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].method, cases[i].method);
    EXPECT_EQ(Value(calls[i].metadata, "hostname"), kRobot) << cases[i].method;
    EXPECT_EQ(Value(calls[i].metadata, "tunnel"), "tunnel-7") << cases[i].method;
    // Every request here is empty and travels as zero bytes.
    EXPECT_EQ(calls[i].requests, std::vector<std::string>{""}) << cases[i].method;
  }
}

TEST(RobotProxyClientTest, ErrorsComeBackUnchangedWithoutAResponse) {
  RawService service;
  // The reply message is just a filler for the parameter; with a status that is not OK its bytes
  // are not sent.
  service.Unary("/rosproxy.RobotProxy/GetCurMap", rosproxy::CurMapResp(),
                grpc::Status(grpc::StatusCode::NOT_FOUND, "robot is not connected"));
  service.Unary("/rosproxy.RobotProxy/GetLiftConfig", rosproxy::GetLiftConfigResp(),
                grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "tunnel refused: ünïcode"));
  TestGrpcServer server;
  server.Register(&service);
  server.Start();
  auto client = cli::clients::NewRobotProxyClient(TlsChannel(server.target()));
  auto ctx = cli::clients::RobotCallContext(kRobot);
  ASSERT_TRUE(ctx.ok());

  ExpectStatus(client->GetCurMap(*ctx, {}), grpc::StatusCode::NOT_FOUND, "robot is not connected",
               "rpc error: code = NotFound desc = robot is not connected");
  // The message has characters outside ASCII, which gRPC percent-encodes in the status trailer, so
  // this checks that the text is decoded back to the same UTF-8.
  ExpectStatus(client->GetLiftConfig(*ctx, {}), grpc::StatusCode::PERMISSION_DENIED, "tunnel refused: ünïcode",
               "rpc error: code = PermissionDenied desc = tunnel refused: ünïcode");
  // A method the server does not know.
  auto unknown = client->CancelCurTask(*ctx, {});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.code(), grpc::StatusCode::UNIMPLEMENTED);

  auto calls = service.calls();
  // Two records for three calls: gRPC itself rejects the unregistered method, so no handler ran
  // for it.
  ASSERT_EQ(calls.size(), 2u);
  // Without a tunnel only the robot is named.
  EXPECT_EQ(Value(calls[0].metadata, "hostname"), kRobot);
  EXPECT_EQ(Value(calls[0].metadata, "tunnel"), "<absent>");

  // A gateway that cannot be reached: a transport failure, passed through.
  int port = server.port();
  // The port is read first and the server stopped afterwards, which leaves an address where
  // nothing listens any more. The new client below has its own channel to it.
  server.Shutdown();
  auto down = cli::clients::NewRobotProxyClient(TlsChannel("localhost:" + std::to_string(port)));
  auto r = down->GetCurMap(*ctx, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), grpc::StatusCode::UNAVAILABLE);
}

TEST(RobotProxyClientTest, StreamsOpenUnderTheirFullNames) {
  rosproxy::TopicDataResp data;
  data.set_topicname(rosproxy::scan);
  rosproxy::TeleControlResp tele;
  RawService service;
  service.Bidi("/rosproxy.RobotProxy/TopicData", data);
  service.ClientStreaming("/rosproxy.RobotProxy/TeleControl", tele);
  TestGrpcServer server;
  server.Register(&service);
  server.Start();
  auto client = cli::clients::NewRobotProxyClient(TlsChannel(server.target()));
  auto ctx = cli::clients::RobotCallContext(kRobot);
  ASSERT_TRUE(ctx.ok());

  auto topic = client->TopicData(*ctx);
  ASSERT_TRUE(topic.ok()) << topic.error().message();
  // Send and CloseSend return an error value that tests false when there is none, hence
  // ASSERT_FALSE for success.
  ASSERT_FALSE((*topic)->Send(rosproxy::TopicDataReq()));
  auto first = (*topic)->Recv();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->topicname(), rosproxy::scan);
  // Half-closing ends the server's read loop, which then returns OK. Without it the second Recv
  // would keep waiting, because the server sends one reply per message and has answered the single
  // one.
  ASSERT_FALSE((*topic)->CloseSend());
  // A normal end of stream arrives as an error value too, so it must be told apart with
  // IsEndOfStream and not by ok().
  auto end = (*topic)->Recv();
  EXPECT_TRUE(cli::clients::IsEndOfStream(end.error())) << end.error().message();

  auto speeds = client->TeleControl(*ctx);
  ASSERT_TRUE(speeds.ok()) << speeds.error().message();
  rosproxy::TeleControlReq req;
  req.set_linear_speed(0.5);
  ASSERT_FALSE((*speeds)->Send(req));
  // A message without any field set still has to go out as a frame of its own; it is expected as
  // the trailing "" in the record below.
  ASSERT_FALSE((*speeds)->Send(rosproxy::TeleControlReq()));
  auto reply = (*speeds)->CloseAndRecv();
  ASSERT_TRUE(reply.ok()) << reply.error().message();

  // A stream is recorded when it ends, and the topic stream had ended before the speed stream was
  // opened, so the order here is fixed.
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "/rosproxy.RobotProxy/TopicData");
  EXPECT_EQ(calls[0].requests, std::vector<std::string>{""});
  EXPECT_EQ(calls[1].method, "/rosproxy.RobotProxy/TeleControl");
  // The extra parentheses are needed because the comma inside the braces would otherwise split the
  // macro's arguments.
  EXPECT_EQ(calls[1].requests, (std::vector<std::string>{req.SerializeAsString(), ""}));
  EXPECT_EQ(Value(calls[1].metadata, "hostname"), kRobot);
}

TEST(RobotApiServerClientTest, GetRobotInfosGoesOutWithoutRobotMetadata) {
  robot_api_server::GetRobotInfosResp reply;
  auto* info = reply.add_robotinfos();
  info->set_robotid(kRobot);
  info->set_name("lobby-1");
  info->mutable_customerid()->set_uuid(std::string(16, '\x01'));
  RawService service;
  service.Unary("/robot_api_server.RobotApiServer/GetRobotInfos", reply);
  TestGrpcServer server;
  server.Register(&service);
  server.Start();
  auto client = cli::clients::NewRobotApiServerClient(TlsChannel(server.target()));

  auto all = client->GetRobotInfos(CallContext(), robot_api_server::GetRobotInfosReq());
  ASSERT_TRUE(all.ok()) << all.error().message();
  // Compares the decoded messages field by field, including the raw 16-byte customer identifier.
  EXPECT_TRUE(MessageDifferencer::Equals(*all, reply));
  robot_api_server::GetRobotInfosReq one;
  one.add_robotids(kRobot);
  ASSERT_TRUE(client->GetRobotInfos(CallContext(), one).ok());

  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.method, "/robot_api_server.RobotApiServer/GetRobotInfos");
    EXPECT_EQ(Value(call.metadata, "hostname"), "<absent>");
    EXPECT_EQ(Value(call.metadata, "tunnel"), "<absent>");
  }
  // No identifiers: zero bytes, which asks for every robot.
  EXPECT_EQ(calls[0].requests, std::vector<std::string>{""});
  // The expected encoding by hand: 0x0a is field 1 with wire type 2 (1 * 8 + 2 = 10), 0x24 is the
  // length 36, and the 36 characters of kRobot follow.
  EXPECT_EQ(calls[1].requests, std::vector<std::string>{std::string("\x0a\x24", 2) + kRobot});
}

TEST(RobotApiServerClientTest, ErrorStatusComesBackUnchanged) {
  RawService service;
  service.Unary("/robot_api_server.RobotApiServer/GetRobotInfos", robot_api_server::GetRobotInfosResp(),
                grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired"));
  TestGrpcServer server;
  server.Register(&service);
  server.Start();
  auto client = cli::clients::NewRobotApiServerClient(TlsChannel(server.target()));
  // The default CallContext adds no robot, so this covers the error path of a call without routing
  // metadata.
  ExpectStatus(client->GetRobotInfos(CallContext(), {}), grpc::StatusCode::UNAUTHENTICATED, "token expired",
               "rpc error: code = Unauthenticated desc = token expired");
}

}  // namespace
}  // namespace tallowin::testing
