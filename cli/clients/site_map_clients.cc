/*
 * Gives typed access to the six manage_task_map services, one client class per service. Each
 * client builds its own stub on the channel it is given, and each operation passes that stub, a
 * pointer to the generated stub method, the caller's context and the request to Unary, whose
 * result it returns as it is. The operations do not call one another and keep nothing between
 * calls, so any order between them, such as creating a record before relating it to another, is up
 * to the caller and the server. Failures come back in the CallResult.
 */
#include "cli/clients/site_map_clients.h"

namespace tallowin::cli::clients {

// manage_task_map.OperateZoneServer

OperateZoneServerClient::OperateZoneServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperateZoneServer::NewStub(std::move(channel))) {}

// A create that ends in a timeout may still have taken effect on the server, since gRPC's deadline
// status does not tell whether the method ran. List or read before repeating it.
CallResult<manage_task_map::CreateZoneInfoResp> OperateZoneServerClient::CreateZoneInfo(
    const CallContext& ctx, const manage_task_map::CreateZoneInfoReq& req) {
  // Unary works with whichever stub method it is pointed at, so the method and the request type
  // must match. Because the request messages are distinct types, pointing this line at
  // UpdateZoneInfo, for example, would not compile.
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::CreateZoneInfo, ctx, req);
}

// The method name is part of the path gRPC sends, here
// /manage_task_map.OperateZoneServer/ReadZoneInfoById, so the spelling has to follow the schema,
// including the ById suffix that ReadSeg, ReadPoi and ReadEditLayout do not have.
CallResult<manage_task_map::ReadZoneInfoByIdResp> OperateZoneServerClient::ReadZoneInfoById(
    const CallContext& ctx, const manage_task_map::ReadZoneInfoByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ReadZoneInfoById, ctx, req);
}

// Sends the request as given, without first reading the current record or merging with it. What
// happens to fields the caller leaves unset is decided by the server.
CallResult<manage_task_map::UpdateZoneInfoResp> OperateZoneServerClient::UpdateZoneInfo(
    const CallContext& ctx, const manage_task_map::UpdateZoneInfoReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::UpdateZoneInfo, ctx, req);
}

// The reply is an Empty message with no fields, so the error state of the result is the one sign
// of whether the delete went through.
CallResult<Empty> OperateZoneServerClient::DeleteZoneInfo(const CallContext& ctx,
                                                          const manage_task_map::DeleteZoneInfoReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::DeleteZoneInfo, ctx, req);
}

// One call gives one response; there is no loop here that asks for further entries. If the request
// and response carry paging fields, the caller has to drive them.
CallResult<manage_task_map::ListZoneInfoResp> OperateZoneServerClient::ListZoneInfo(
    const CallContext& ctx, const manage_task_map::ListZoneInfoReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ListZoneInfo, ctx, req);
}

// Zone data has messages of its own, apart from zone info. A caller that needs both makes two
// calls, and nothing here undoes the first if the second fails.
CallResult<manage_task_map::CreateZoneDataResp> OperateZoneServerClient::CreateZoneData(
    const CallContext& ctx, const manage_task_map::CreateZoneDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::CreateZoneData, ctx, req);
}

// Takes its own request type, so an id meant for ReadZoneInfoById has to be put in a different
// message. Whether the two kinds of record share ids is not settled here.
CallResult<manage_task_map::ReadZoneDataByIdResp> OperateZoneServerClient::ReadZoneDataById(
    const CallContext& ctx, const manage_task_map::ReadZoneDataByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ReadZoneDataById, ctx, req);
}

// Affects zone info only if the server links the two; this side sends a single request and does
// not follow it with UpdateZoneInfo.
CallResult<manage_task_map::UpdateZoneDataResp> OperateZoneServerClient::UpdateZoneData(
    const CallContext& ctx, const manage_task_map::UpdateZoneDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::UpdateZoneData, ctx, req);
}

// Sends no matching delete for zone info or zone verification. Any cascade is the server's doing,
// so a caller that relies on one should confirm it there.
CallResult<Empty> OperateZoneServerClient::DeleteZoneData(const CallContext& ctx,
                                                          const manage_task_map::DeleteZoneDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::DeleteZoneData, ctx, req);
}

// A failed call and a list without entries are different outcomes: the first carries an error, the
// second is a successful response. Check the result before reading the entries.
CallResult<manage_task_map::ListZoneDataResp> OperateZoneServerClient::ListZoneData(
    const CallContext& ctx, const manage_task_map::ListZoneDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ListZoneData, ctx, req);
}

// Third record family on the same stub, after zone info and zone data, and again independent of
// them on this side.
CallResult<manage_task_map::CreateZoneVerificationResp> OperateZoneServerClient::CreateZoneVerification(
    const CallContext& ctx, const manage_task_map::CreateZoneVerificationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::CreateZoneVerification, ctx, req);
}

// The response is typed for this family alone; code shared between the zone reads has to be
// templated or work on fields copied out of the responses.
CallResult<manage_task_map::ReadZoneVerificationByIdResp> OperateZoneServerClient::ReadZoneVerificationById(
    const CallContext& ctx, const manage_task_map::ReadZoneVerificationByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ReadZoneVerificationById, ctx, req);
}

// Two callers updating the same record are not coordinated here. If the order matters, it must
// come from the callers or from a check made by the server.
CallResult<manage_task_map::UpdateZoneVerificationResp> OperateZoneServerClient::UpdateZoneVerification(
    const CallContext& ctx, const manage_task_map::UpdateZoneVerificationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::UpdateZoneVerification, ctx, req);
}

// Returns Empty like the other deletes, but takes its own request type, so a request for deleting
// zone data cannot be passed here by mistake.
CallResult<Empty> OperateZoneServerClient::DeleteZoneVerification(
    const CallContext& ctx, const manage_task_map::DeleteZoneVerificationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::DeleteZoneVerification, ctx, req);
}

// Any filter has to be set in the request, as the response is handed on without being narrowed or
// sorted.
CallResult<manage_task_map::ListZoneVerificationResp> OperateZoneServerClient::ListZoneVerification(
    const CallContext& ctx, const manage_task_map::ListZoneVerificationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ListZoneVerification, ctx, req);
}

// Despite the name, the compartment data controller operations belong to the zone service.
// OperateCompartmentServerClient covers compartment data and track data, and its stub has a
// different service path, so these calls cannot simply be moved there.
CallResult<manage_task_map::CreateCompartmentDataControllerResp>
OperateZoneServerClient::CreateCompartmentDataController(
    const CallContext& ctx, const manage_task_map::CreateCompartmentDataControllerReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::CreateCompartmentDataController, ctx, req);
}

// This family has no list operation in this client, unlike the others in these six classes. A
// caller therefore needs the id beforehand, for instance from what it kept after creating the
// controller.
CallResult<manage_task_map::ReadCompartmentDataControllerByIdResp>
OperateZoneServerClient::ReadCompartmentDataControllerById(
    const CallContext& ctx, const manage_task_map::ReadCompartmentDataControllerByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::ReadCompartmentDataControllerById, ctx, req);
}

// Goes to /manage_task_map.OperateZoneServer/UpdateCompartmentDataController; the separate
// UpdateCompartmentData goes to OperateCompartmentServer and changes a different kind of record.
CallResult<manage_task_map::UpdateCompartmentDataControllerResp>
OperateZoneServerClient::UpdateCompartmentDataController(
    const CallContext& ctx, const manage_task_map::UpdateCompartmentDataControllerReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::UpdateCompartmentDataController, ctx, req);
}

// Does not send DeleteCompartmentData as well. That is a call on another client, which the caller
// makes itself if both records are to go.
CallResult<Empty> OperateZoneServerClient::DeleteCompartmentDataController(
    const CallContext& ctx, const manage_task_map::DeleteCompartmentDataControllerReq& req) {
  return Unary(*stub_, &manage_task_map::OperateZoneServer::Stub::DeleteCompartmentDataController, ctx, req);
}

// Takes the channel by value: a caller that needs it for further clients passes a copy of the
// shared_ptr, another may move it in. Creating the client sends no request, so an unreachable
// server shows up only at the first operation.
std::unique_ptr<OperateZoneServerClient> NewOperateZoneServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperateZoneServerClient>(std::move(channel));
}

// manage_task_map.OperateMapServer

OperateMapServerClient::OperateMapServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperateMapServer::NewStub(std::move(channel))) {}

// Creates the map record alone; zones are tied to it by separate CreateMapZoneRelation calls.
CallResult<manage_task_map::CreateMapResp> OperateMapServerClient::CreateMap(const CallContext& ctx,
                                                                             const manage_task_map::CreateMapReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::CreateMap, ctx, req);
}

// Goes out on this client's own stub, so a map read and a zone read need two clients, though both
// can share one channel.
CallResult<manage_task_map::ReadMapByIdResp> OperateMapServerClient::ReadMapById(
    const CallContext& ctx, const manage_task_map::ReadMapByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::ReadMapById, ctx, req);
}

// The request is taken by const reference and stays as the caller built it, so it can be adjusted
// and sent again after a failure.
CallResult<manage_task_map::UpdateMapResp> OperateMapServerClient::UpdateMap(const CallContext& ctx,
                                                                             const manage_task_map::UpdateMapReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::UpdateMap, ctx, req);
}

// Sends no DeleteMapZoneRelation for the zones tied to the map; what becomes of those relations is
// up to the server.
CallResult<Empty> OperateMapServerClient::DeleteMap(const CallContext& ctx, const manage_task_map::DeleteMapReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::DeleteMap, ctx, req);
}

// Returns the maps as ListMapResp only; relations to zones come from ListMapZoneRelation.
CallResult<manage_task_map::ListMapResp> OperateMapServerClient::ListMap(const CallContext& ctx,
                                                                         const manage_task_map::ListMapReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::ListMap, ctx, req);
}

// A relation is a record of its own, with its own create, read, update, delete and list. Neither
// the map nor the zone is checked for existence on this side, so a bad reference can be refused
// only by the server.
CallResult<manage_task_map::CreateMapZoneRelationResp> OperateMapServerClient::CreateMapZoneRelation(
    const CallContext& ctx, const manage_task_map::CreateMapZoneRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::CreateMapZoneRelation, ctx, req);
}

// Reads the relation through its own request type, not through ReadMapByIdReq; the two stay
// separate even where a caller starts from a map.
CallResult<manage_task_map::ReadMapZoneRelationByIdResp> OperateMapServerClient::ReadMapZoneRelationById(
    const CallContext& ctx, const manage_task_map::ReadMapZoneRelationByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::ReadMapZoneRelationById, ctx, req);
}

// Changes an existing relation in one request. Replacing it by a delete and a create would be two
// calls, with a moment in between when the relation does not exist.
CallResult<manage_task_map::UpdateMapZoneRelationResp> OperateMapServerClient::UpdateMapZoneRelation(
    const CallContext& ctx, const manage_task_map::UpdateMapZoneRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::UpdateMapZoneRelation, ctx, req);
}

// Addresses the relation, and sends nothing that deletes the map or the zone themselves.
CallResult<Empty> OperateMapServerClient::DeleteMapZoneRelation(const CallContext& ctx,
                                                                const manage_task_map::DeleteMapZoneRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::DeleteMapZoneRelation, ctx, req);
}

CallResult<manage_task_map::ListMapZoneRelationResp> OperateMapServerClient::ListMapZoneRelation(
    const CallContext& ctx, const manage_task_map::ListMapZoneRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateMapServer::Stub::ListMapZoneRelation, ctx, req);
}

// The new client is owned by the caller alone, while its stub keeps a share of the channel. The
// channel therefore stays alive until the last client using it is gone.
std::unique_ptr<OperateMapServerClient> NewOperateMapServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperateMapServerClient>(std::move(channel));
}

// manage_task_map.OperateSegServer

OperateSegServerClient::OperateSegServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperateSegServer::NewStub(std::move(channel))) {}

// First of the OperateSegServer operations; relations to Poi records are not created here but
// through CreateSegPoiRelation.
CallResult<manage_task_map::CreateSegResp> OperateSegServerClient::CreateSeg(const CallContext& ctx,
                                                                             const manage_task_map::CreateSegReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::CreateSeg, ctx, req);
}

// Has no ById suffix, unlike ReadMapById; the path is /manage_task_map.OperateSegServer/ReadSeg.
CallResult<manage_task_map::ReadSegResp> OperateSegServerClient::ReadSeg(const CallContext& ctx,
                                                                         const manage_task_map::ReadSegReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::ReadSeg, ctx, req);
}

CallResult<manage_task_map::UpdateSegResp> OperateSegServerClient::UpdateSeg(const CallContext& ctx,
                                                                             const manage_task_map::UpdateSegReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::UpdateSeg, ctx, req);
}

// Does not remove SegPoiRelation records itself. A caller that wants them gone regardless of the
// server's behaviour deletes them with DeleteSegPoiRelation.
CallResult<Empty> OperateSegServerClient::DeleteSeg(const CallContext& ctx, const manage_task_map::DeleteSegReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::DeleteSeg, ctx, req);
}

CallResult<manage_task_map::ListSegResp> OperateSegServerClient::ListSeg(const CallContext& ctx,
                                                                         const manage_task_map::ListSegReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::ListSeg, ctx, req);
}

// The relation between Seg and Poi records is handled by the Seg service; OperatePoiServerClient
// has no operation for it. Linking a newly created Poi thus takes both clients: CreatePoi on one,
// then this call on the other.
CallResult<manage_task_map::CreateSegPoiRelationResp> OperateSegServerClient::CreateSegPoiRelation(
    const CallContext& ctx, const manage_task_map::CreateSegPoiRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::CreateSegPoiRelation, ctx, req);
}

CallResult<manage_task_map::ReadSegPoiRelationResp> OperateSegServerClient::ReadSegPoiRelation(
    const CallContext& ctx, const manage_task_map::ReadSegPoiRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::ReadSegPoiRelation, ctx, req);
}

// Works on the relation record and leaves the linked Seg and Poi records to UpdateSeg and
// UpdatePoi.
CallResult<manage_task_map::UpdateSegPoiRelationResp> OperateSegServerClient::UpdateSegPoiRelation(
    const CallContext& ctx, const manage_task_map::UpdateSegPoiRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::UpdateSegPoiRelation, ctx, req);
}

CallResult<Empty> OperateSegServerClient::DeleteSegPoiRelation(const CallContext& ctx,
                                                               const manage_task_map::DeleteSegPoiRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::DeleteSegPoiRelation, ctx, req);
}

// Returns relation records in a message of their own; fetching the Seg or Poi records behind them
// takes further calls.
CallResult<manage_task_map::ListSegPoiRelationResp> OperateSegServerClient::ListSegPoiRelation(
    const CallContext& ctx, const manage_task_map::ListSegPoiRelationReq& req) {
  return Unary(*stub_, &manage_task_map::OperateSegServer::Stub::ListSegPoiRelation, ctx, req);
}

std::unique_ptr<OperateSegServerClient> NewOperateSegServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperateSegServerClient>(std::move(channel));
}

// manage_task_map.OperatePoiServer

OperatePoiServerClient::OperatePoiServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperatePoiServer::NewStub(std::move(channel))) {}

// If the new record is to be linked to a Seg, this call has to succeed first, so that there is
// something for the relation to refer to.
CallResult<manage_task_map::CreatePoiResp> OperatePoiServerClient::CreatePoi(const CallContext& ctx,
                                                                             const manage_task_map::CreatePoiReq& req) {
  return Unary(*stub_, &manage_task_map::OperatePoiServer::Stub::CreatePoi, ctx, req);
}

CallResult<manage_task_map::ReadPoiResp> OperatePoiServerClient::ReadPoi(const CallContext& ctx,
                                                                         const manage_task_map::ReadPoiReq& req) {
  return Unary(*stub_, &manage_task_map::OperatePoiServer::Stub::ReadPoi, ctx, req);
}

CallResult<manage_task_map::UpdatePoiResp> OperatePoiServerClient::UpdatePoi(const CallContext& ctx,
                                                                             const manage_task_map::UpdatePoiReq& req) {
  return Unary(*stub_, &manage_task_map::OperatePoiServer::Stub::UpdatePoi, ctx, req);
}

// Sends nothing to the Seg service, where relations to this record are kept under their own
// operations.
CallResult<Empty> OperatePoiServerClient::DeletePoi(const CallContext& ctx, const manage_task_map::DeletePoiReq& req) {
  return Unary(*stub_, &manage_task_map::OperatePoiServer::Stub::DeletePoi, ctx, req);
}

CallResult<manage_task_map::ListPoiResp> OperatePoiServerClient::ListPoi(const CallContext& ctx,
                                                                         const manage_task_map::ListPoiReq& req) {
  return Unary(*stub_, &manage_task_map::OperatePoiServer::Stub::ListPoi, ctx, req);
}

std::unique_ptr<OperatePoiServerClient> NewOperatePoiServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperatePoiServerClient>(std::move(channel));
}

// manage_task_map.OperateEditLayoutServer

OperateEditLayoutServerClient::OperateEditLayoutServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperateEditLayoutServer::NewStub(std::move(channel))) {}

// Edit layouts have a service and a stub of their own, so this call does not pass through the map
// client even when the layout concerns a map.
CallResult<manage_task_map::CreateEditLayoutResp> OperateEditLayoutServerClient::CreateEditLayout(
    const CallContext& ctx, const manage_task_map::CreateEditLayoutReq& req) {
  return Unary(*stub_, &manage_task_map::OperateEditLayoutServer::Stub::CreateEditLayout, ctx, req);
}

CallResult<manage_task_map::ReadEditLayoutResp> OperateEditLayoutServerClient::ReadEditLayout(
    const CallContext& ctx, const manage_task_map::ReadEditLayoutReq& req) {
  return Unary(*stub_, &manage_task_map::OperateEditLayoutServer::Stub::ReadEditLayout, ctx, req);
}

// Nothing here detects that someone else changed the layout since it was read; a caller that edits
// over a longer time should read it again before sending.
CallResult<manage_task_map::UpdateEditLayoutResp> OperateEditLayoutServerClient::UpdateEditLayout(
    const CallContext& ctx, const manage_task_map::UpdateEditLayoutReq& req) {
  return Unary(*stub_, &manage_task_map::OperateEditLayoutServer::Stub::UpdateEditLayout, ctx, req);
}

CallResult<Empty> OperateEditLayoutServerClient::DeleteEditLayout(const CallContext& ctx,
                                                                  const manage_task_map::DeleteEditLayoutReq& req) {
  return Unary(*stub_, &manage_task_map::OperateEditLayoutServer::Stub::DeleteEditLayout, ctx, req);
}

CallResult<manage_task_map::ListEditLayoutResp> OperateEditLayoutServerClient::ListEditLayout(
    const CallContext& ctx, const manage_task_map::ListEditLayoutReq& req) {
  return Unary(*stub_, &manage_task_map::OperateEditLayoutServer::Stub::ListEditLayout, ctx, req);
}

// Has the same ownership rules as the other factories: sole ownership of the client, shared
// ownership of the channel.
std::unique_ptr<OperateEditLayoutServerClient> NewOperateEditLayoutServerClient(
    std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperateEditLayoutServerClient>(std::move(channel));
}

// manage_task_map.OperateCompartmentServer

OperateCompartmentServerClient::OperateCompartmentServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(manage_task_map::OperateCompartmentServer::NewStub(std::move(channel))) {}

// Compartment data is managed here, while its controllers are created through
// OperateZoneServerClient; a caller that sets up both needs the two clients.
CallResult<manage_task_map::CreateCompartmentDataResp> OperateCompartmentServerClient::CreateCompartmentData(
    const CallContext& ctx, const manage_task_map::CreateCompartmentDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::CreateCompartmentData, ctx, req);
}

CallResult<manage_task_map::ReadCompartmentDataByIdResp> OperateCompartmentServerClient::ReadCompartmentDataById(
    const CallContext& ctx, const manage_task_map::ReadCompartmentDataByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::ReadCompartmentDataById, ctx, req);
}

CallResult<manage_task_map::UpdateCompartmentDataResp> OperateCompartmentServerClient::UpdateCompartmentData(
    const CallContext& ctx, const manage_task_map::UpdateCompartmentDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::UpdateCompartmentData, ctx, req);
}

// Leaves controllers and track data alone on this side, as each has its own delete operation.
CallResult<Empty> OperateCompartmentServerClient::DeleteCompartmentData(
    const CallContext& ctx, const manage_task_map::DeleteCompartmentDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::DeleteCompartmentData, ctx, req);
}

CallResult<manage_task_map::ListCompartmentDataResp> OperateCompartmentServerClient::ListCompartmentData(
    const CallContext& ctx, const manage_task_map::ListCompartmentDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::ListCompartmentData, ctx, req);
}

// Track data shares the stub with compartment data but has separate messages, and creating one
// does not create the other.
CallResult<manage_task_map::CreateTrackDataResp> OperateCompartmentServerClient::CreateTrackData(
    const CallContext& ctx, const manage_task_map::CreateTrackDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::CreateTrackData, ctx, req);
}

CallResult<manage_task_map::ReadTrackDataByIdResp> OperateCompartmentServerClient::ReadTrackDataById(
    const CallContext& ctx, const manage_task_map::ReadTrackDataByIdReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::ReadTrackDataById, ctx, req);
}

CallResult<manage_task_map::UpdateTrackDataResp> OperateCompartmentServerClient::UpdateTrackData(
    const CallContext& ctx, const manage_task_map::UpdateTrackDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::UpdateTrackData, ctx, req);
}

// An error here does not prove that the record still exists: after a timeout or a lost connection
// the server may already have deleted it.
CallResult<Empty> OperateCompartmentServerClient::DeleteTrackData(const CallContext& ctx,
                                                                  const manage_task_map::DeleteTrackDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::DeleteTrackData, ctx, req);
}

CallResult<manage_task_map::ListTrackDataResp> OperateCompartmentServerClient::ListTrackData(
    const CallContext& ctx, const manage_task_map::ListTrackDataReq& req) {
  return Unary(*stub_, &manage_task_map::OperateCompartmentServer::Stub::ListTrackData, ctx, req);
}

// Built on the same channel as the zone client, this one can serve a caller that handles
// compartments and their controllers together without a second connection setup in the caller's
// code.
std::unique_ptr<OperateCompartmentServerClient> NewOperateCompartmentServerClient(
    std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OperateCompartmentServerClient>(std::move(channel));
}

}  // namespace tallowin::cli::clients
