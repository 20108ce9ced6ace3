// The six site-map clients against a real gRPC server over TLS that records
// each call as it arrived on the wire: every operation under its full method
// name, the request and the reply unchanged, a failed call's status unchanged.
#include "cli/clients/site_map_clients.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/client_ops.h"
#include "tests/unit/cli/clients/recording_server.h"

namespace tallowin::cli::clients {
namespace {

using testing::RecordingServer;
using testing::ScriptedReply;

// Four levels of field 1 around one byte. Every request and reply of these
// services reads it (a payload, filter, result or identifier in field 1, a
// UUID's bytes as deep as they stand; where field 1 is no message, an unknown
// field kept as it came) and writes it out again unchanged.
const std::string kNested("\x0a\x07\x0a\x05\x0a\x03\x0a\x01X", 9);

using Outcome = testing::CallOutcome;
using Op = testing::ClientOp;

// A template because each client method has its own request and reply types; the resulting Op
// hides them, so all operations fit in one table and are run with the same call. Each is given
// kNested as its request, whose lengths nest as 7 = 2 + 5, 5 = 2 + 3 and 3 = 2 + 1, two bytes of
// tag and length per level.
template <typename Method>
Op Call(Method method) {
  return testing::ClientCall(method, kNested);
}

// The name is the expected value and the call is the action. They are written separately, so a
// client method that sends a wrong name is caught by comparing the record with full_name.
struct OpCase {
  const char* full_name;  // letter for letter as the wire must carry it
  Op call;
};

using Zone = OperateZoneServerClient;
using Map = OperateMapServerClient;
using Seg = OperateSegServerClient;
using Poi = OperatePoiServerClient;
using Layout = OperateEditLayoutServerClient;
using Compartment = OperateCompartmentServerClient;

// The shared table behind the tests that loop over operations. Rows must stand in the order in
// which the services declare their methods, because the first test compares the two lists position
// by position; a new method needs a row at its place and a higher total there.
const std::vector<OpCase>& AllOperations() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid and
  // the loops do not rebuild the table.
  static const std::vector<OpCase> ops = {
      {"/manage_task_map.OperateZoneServer/CreateZoneInfo", Call(&Zone::CreateZoneInfo)},
      {"/manage_task_map.OperateZoneServer/ReadZoneInfoById", Call(&Zone::ReadZoneInfoById)},
      {"/manage_task_map.OperateZoneServer/UpdateZoneInfo", Call(&Zone::UpdateZoneInfo)},
      {"/manage_task_map.OperateZoneServer/DeleteZoneInfo", Call(&Zone::DeleteZoneInfo)},
      {"/manage_task_map.OperateZoneServer/ListZoneInfo", Call(&Zone::ListZoneInfo)},
      {"/manage_task_map.OperateZoneServer/CreateZoneData", Call(&Zone::CreateZoneData)},
      {"/manage_task_map.OperateZoneServer/ReadZoneDataById", Call(&Zone::ReadZoneDataById)},
      {"/manage_task_map.OperateZoneServer/UpdateZoneData", Call(&Zone::UpdateZoneData)},
      {"/manage_task_map.OperateZoneServer/DeleteZoneData", Call(&Zone::DeleteZoneData)},
      {"/manage_task_map.OperateZoneServer/ListZoneData", Call(&Zone::ListZoneData)},
      {"/manage_task_map.OperateZoneServer/CreateZoneVerification", Call(&Zone::CreateZoneVerification)},
      {"/manage_task_map.OperateZoneServer/ReadZoneVerificationById", Call(&Zone::ReadZoneVerificationById)},
      {"/manage_task_map.OperateZoneServer/UpdateZoneVerification", Call(&Zone::UpdateZoneVerification)},
      {"/manage_task_map.OperateZoneServer/DeleteZoneVerification", Call(&Zone::DeleteZoneVerification)},
      {"/manage_task_map.OperateZoneServer/ListZoneVerification", Call(&Zone::ListZoneVerification)},
      {"/manage_task_map.OperateZoneServer/CreateCompartmentDataController",
       Call(&Zone::CreateCompartmentDataController)},
      {"/manage_task_map.OperateZoneServer/ReadCompartmentDataControllerById",
       Call(&Zone::ReadCompartmentDataControllerById)},
      {"/manage_task_map.OperateZoneServer/UpdateCompartmentDataController",
       Call(&Zone::UpdateCompartmentDataController)},
      {"/manage_task_map.OperateZoneServer/DeleteCompartmentDataController",
       Call(&Zone::DeleteCompartmentDataController)},
      {"/manage_task_map.OperateMapServer/CreateMap", Call(&Map::CreateMap)},
      {"/manage_task_map.OperateMapServer/ReadMapById", Call(&Map::ReadMapById)},
      {"/manage_task_map.OperateMapServer/UpdateMap", Call(&Map::UpdateMap)},
      {"/manage_task_map.OperateMapServer/DeleteMap", Call(&Map::DeleteMap)},
      {"/manage_task_map.OperateMapServer/ListMap", Call(&Map::ListMap)},
      {"/manage_task_map.OperateMapServer/CreateMapZoneRelation", Call(&Map::CreateMapZoneRelation)},
      {"/manage_task_map.OperateMapServer/ReadMapZoneRelationById", Call(&Map::ReadMapZoneRelationById)},
      {"/manage_task_map.OperateMapServer/UpdateMapZoneRelation", Call(&Map::UpdateMapZoneRelation)},
      {"/manage_task_map.OperateMapServer/DeleteMapZoneRelation", Call(&Map::DeleteMapZoneRelation)},
      {"/manage_task_map.OperateMapServer/ListMapZoneRelation", Call(&Map::ListMapZoneRelation)},
      {"/manage_task_map.OperateSegServer/CreateSeg", Call(&Seg::CreateSeg)},
      {"/manage_task_map.OperateSegServer/ReadSeg", Call(&Seg::ReadSeg)},
      {"/manage_task_map.OperateSegServer/UpdateSeg", Call(&Seg::UpdateSeg)},
      {"/manage_task_map.OperateSegServer/DeleteSeg", Call(&Seg::DeleteSeg)},
      {"/manage_task_map.OperateSegServer/ListSeg", Call(&Seg::ListSeg)},
      {"/manage_task_map.OperateSegServer/CreateSegPoiRelation", Call(&Seg::CreateSegPoiRelation)},
      {"/manage_task_map.OperateSegServer/ReadSegPoiRelation", Call(&Seg::ReadSegPoiRelation)},
      {"/manage_task_map.OperateSegServer/UpdateSegPoiRelation", Call(&Seg::UpdateSegPoiRelation)},
      {"/manage_task_map.OperateSegServer/DeleteSegPoiRelation", Call(&Seg::DeleteSegPoiRelation)},
      {"/manage_task_map.OperateSegServer/ListSegPoiRelation", Call(&Seg::ListSegPoiRelation)},
      {"/manage_task_map.OperatePoiServer/CreatePoi", Call(&Poi::CreatePoi)},
      {"/manage_task_map.OperatePoiServer/ReadPoi", Call(&Poi::ReadPoi)},
      {"/manage_task_map.OperatePoiServer/UpdatePoi", Call(&Poi::UpdatePoi)},
      {"/manage_task_map.OperatePoiServer/DeletePoi", Call(&Poi::DeletePoi)},
      {"/manage_task_map.OperatePoiServer/ListPoi", Call(&Poi::ListPoi)},
      {"/manage_task_map.OperateEditLayoutServer/CreateEditLayout", Call(&Layout::CreateEditLayout)},
      {"/manage_task_map.OperateEditLayoutServer/ReadEditLayout", Call(&Layout::ReadEditLayout)},
      {"/manage_task_map.OperateEditLayoutServer/UpdateEditLayout", Call(&Layout::UpdateEditLayout)},
      {"/manage_task_map.OperateEditLayoutServer/DeleteEditLayout", Call(&Layout::DeleteEditLayout)},
      {"/manage_task_map.OperateEditLayoutServer/ListEditLayout", Call(&Layout::ListEditLayout)},
      {"/manage_task_map.OperateCompartmentServer/CreateCompartmentData", Call(&Compartment::CreateCompartmentData)},
      {"/manage_task_map.OperateCompartmentServer/ReadCompartmentDataById",
       Call(&Compartment::ReadCompartmentDataById)},
      {"/manage_task_map.OperateCompartmentServer/UpdateCompartmentData", Call(&Compartment::UpdateCompartmentData)},
      {"/manage_task_map.OperateCompartmentServer/DeleteCompartmentData", Call(&Compartment::DeleteCompartmentData)},
      {"/manage_task_map.OperateCompartmentServer/ListCompartmentData", Call(&Compartment::ListCompartmentData)},
      {"/manage_task_map.OperateCompartmentServer/CreateTrackData", Call(&Compartment::CreateTrackData)},
      {"/manage_task_map.OperateCompartmentServer/ReadTrackDataById", Call(&Compartment::ReadTrackDataById)},
      {"/manage_task_map.OperateCompartmentServer/UpdateTrackData", Call(&Compartment::UpdateTrackData)},
      {"/manage_task_map.OperateCompartmentServer/DeleteTrackData", Call(&Compartment::DeleteTrackData)},
      {"/manage_task_map.OperateCompartmentServer/ListTrackData", Call(&Compartment::ListTrackData)},
  };
  return ops;
}

// The table above holds every method of the six services, in their order.
TEST(SiteMapClients, OneOperationPerMethodInTheServicesOrder) {
  // The expected list comes from the descriptors compiled into the binary and not from the
  // clients, so the table is held against the service definitions themselves.
  std::vector<std::string> want;
  for (const char* name : {"OperateZoneServer", "OperateMapServer", "OperateSegServer", "OperatePoiServer",
                           "OperateEditLayoutServer", "OperateCompartmentServer"}) {
    const auto* svc =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(std::string("manage_task_map.") + name);
    // The lookup gives null for a name that is not in the pool, and the loop below dereferences
    // the result, so the test has to stop here.
    ASSERT_NE(svc, nullptr) << name;
    // Methods come in declaration order, and the path is put together as gRPC writes it: a slash,
    // the service with its package, a slash, the method, as in
    // "/manage_task_map.OperateZoneServer/CreateZoneInfo".
    for (int i = 0; i < svc->method_count(); ++i) want.push_back("/" + svc->full_name() + "/" + svc->method(i)->name());
  }
  std::vector<std::string> got;
  for (const auto& op : AllOperations()) got.push_back(op.full_name);
  // Comparing whole vectors makes a missing, extra, misspelled or misplaced row fail alike.
  EXPECT_EQ(got, want);
  // 19 zone, 10 map, 10 segment, 5 point, 5 layout and 10 compartment methods. The fixed total
  // also notices a method that was added to or removed from both the services and the table.
  EXPECT_EQ(got.size(), 59u);
}

TEST(SiteMapClients, EveryOperationCarriesRequestAndReplyUnchanged) {
  RecordingServer server;
  // The script stays in force until the next Reply, so setting it once serves every operation in
  // the loop.
  server.Reply(ScriptedReply{.frames = {kNested}});
  auto channel = server.Channel();
  // One metadata entry of the caller's own, which must turn up on the server for each operation.
  CallContext ctx{{{"x-request-id", "r-17"}}};
  for (const auto& op : AllOperations()) {
    // The loop runs the same checks for every row, so a failure needs the operation's name to be
    // traced to its row.
    SCOPED_TRACE(op.full_name);
    // Waits until the previous call has ended on the server, for at most five seconds, and then
    // empties the list, so the count of one below belongs to this operation alone.
    server.Clear();
    Outcome out = op.call(channel, ctx);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.code, grpc::StatusCode::OK);
    // The payload has been decoded into the operation's reply type and written out again, so a
    // reply type that dropped part of it would show here.
    EXPECT_EQ(out.reply, kNested);
    EXPECT_EQ(out.sent, kNested);
    // The client can have its status before the server's OnDone has run, and until then the call's
    // slot holds an empty record. Calls() waits for that, so the method and requests below are
    // filled in.
    auto calls = server.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, op.full_name);
    // The bytes as they arrived in a single frame, which checks the request independently of what
    // the client side reports.
    EXPECT_EQ(calls[0].requests, std::vector<std::string>{kNested});
    auto id = calls[0].metadata.find("x-request-id");
    // Stops before the iterator is dereferenced when the entry did not arrive.
    ASSERT_NE(id, calls[0].metadata.end());
    EXPECT_EQ(id->second, "r-17");
    // Nothing routes these calls to a robot.
    EXPECT_EQ(calls[0].metadata.count("hostname"), 0u);
  }
}

// Runs each of the 59 operations against three statuses, 177 failing calls in all, so no operation
// can have an error path that differs from the others.
TEST(SiteMapClients, AFailedCallGivesItsStatusUnchangedAndNoReply) {
  struct Case {
    // The message is what the server sends, and text is how the error prints: the code's name in
    // mixed case and then the message unaltered, quotes and characters outside ASCII included.
    grpc::StatusCode code;
    const char* message;
    const char* text;
  } cases[] = {
      {grpc::StatusCode::NOT_FOUND, "record not found", "rpc error: code = NotFound desc = record not found"},
      {grpc::StatusCode::ALREADY_EXISTS, "duplicate key 'PRIMARY' (größe)",
       "rpc error: code = AlreadyExists desc = duplicate key 'PRIMARY' (größe)"},
      {grpc::StatusCode::INVALID_ARGUMENT, "ids is empty", "rpc error: code = InvalidArgument desc = ids is empty"},
  };
  RecordingServer server;
  auto channel = server.Channel();
  for (const auto& c : cases) {
    // No frame is scripted, so the status is all that the client receives. Each call copies the
    // script when it arrives, so replacing it between rounds does not touch calls already made.
    server.Reply(ScriptedReply{.frames = {}, .status = grpc::Status(c.code, c.message)});
    for (const auto& op : AllOperations()) {
      // The operation's name alone would be ambiguous, since every operation is run once for each
      // status; the message tells the rounds apart.
      SCOPED_TRACE(std::string(op.full_name) + " " + c.message);
      Outcome out = op.call(channel, CallContext{});
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.code, c.code);
      EXPECT_EQ(out.description, c.message);
      EXPECT_EQ(out.error, c.text);
      // A failed call must leave the reply empty, so that nobody can mistake a default message for
      // an answer.
      EXPECT_EQ(out.reply, "");
    }
  }
  // A server that cannot be reached: the transport's status, passed through.
  auto down = NewOperateZoneServerClient(grpc::CreateChannel("localhost:1", grpc::InsecureChannelCredentials()));
  // Creating the channel did not connect, so this call is the first to notice that nothing
  // answers. The connection fails before credentials matter, which is why an insecure channel will
  // do.
  auto r = down->ListZoneInfo(CallContext{}, manage_task_map::ListZoneInfoReq());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), grpc::StatusCode::UNAVAILABLE);
}

// The constructors over a channel give working clients of each service.
TEST(SiteMapClients, ConstructorsOverAChannel) {
  RecordingServer server;
  manage_task_map::ReadZoneDataByIdResp zone;
  // Bytes of 0xff are not valid UTF-8, so the value survives only if the identifier is handled as
  // raw bytes and not as text.
  zone.mutable_result()->mutable_nextversion()->set_uuid(std::string(16, '\xff'));
  server.Reply(ScriptedReply{.frames = {zone.SerializeAsString()}});
  auto channel = server.Channel();
  manage_task_map::ReadZoneDataByIdReq req;
  // The explicit length is required because the value starts with a zero byte; without it the
  // string would end there and the identifier would be empty.
  req.mutable_id()->set_uuid(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
  auto got = NewOperateZoneServerClient(channel)->ReadZoneDataById(CallContext{}, req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->result().nextversion().uuid(), std::string(16, '\xff'));
  // One empty frame is a message of zero bytes and decodes to a default reply for each of the five
  // types below. With no frame at all a unary client would report a failure, so {""} and {} are
  // not interchangeable here.
  server.Reply(ScriptedReply{.frames = {""}});
  EXPECT_TRUE(NewOperateMapServerClient(channel)->ListMap(CallContext{}, {}).ok());
  EXPECT_TRUE(NewOperateSegServerClient(channel)->ListSeg(CallContext{}, {}).ok());
  EXPECT_TRUE(NewOperatePoiServerClient(channel)->ListPoi(CallContext{}, {}).ok());
  EXPECT_TRUE(NewOperateEditLayoutServerClient(channel)->ListEditLayout(CallContext{}, {}).ok());
  EXPECT_TRUE(NewOperateCompartmentServerClient(channel)->ListTrackData(CallContext{}, {}).ok());
  auto calls = server.Calls();
  // One zone call and one for each of the other five services. Slots are taken in the order of
  // arrival, so index 0 is the zone call and index 5 the compartment call.
  ASSERT_EQ(calls.size(), 6u);
  // The typed request must reach the wire as its own serialization, zero byte at the front of the
  // identifier included.
  EXPECT_EQ(calls[0].requests, std::vector<std::string>{req.SerializeAsString()});
  EXPECT_EQ(calls[5].method, "/manage_task_map.OperateCompartmentServer/ListTrackData");
}

}  // namespace
}  // namespace tallowin::cli::clients
