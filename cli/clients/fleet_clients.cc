/*
 * Wraps the generated gRPC stubs of the fleet's services in client classes whose methods all
 * follow one path. A client's constructor builds a stub over the channel it is given, and each
 * call method hands that stub, the matching generated method, ctx and req to Unary. Unary makes a
 * new grpc::ClientContext from ctx, blocks until the call ends, and returns either the reply or an
 * error with its status code. Nothing is carried from one call to the next, so calls can be made
 * in any order as far as the client is concerned. The New... functions build a client and hand its
 * ownership to the caller.
 */
#include "cli/clients/fleet_clients.h"

namespace tallowin::cli::clients {

// robot_tunnel.RobotService

RobotServiceClient::RobotServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_tunnel::RobotService::NewStub(std::move(channel))) {}

CallResult<robot_tunnel::GetRobotsStatusResponse> RobotServiceClient::GetRobotsStatus(
    const CallContext& ctx, const robot_tunnel::GetRobotsStatusRequest& req) {
  // Unary deduces its types from the method pointer: Req is GetRobotsStatusRequest and Resp is
  // GetRobotsStatusResponse. The stub type is deduced from *stub_ as well and both must agree, so
  // stub_ has to point to the concrete Stub and not to its StubInterface.
  return Unary(*stub_, &robot_tunnel::RobotService::Stub::GetRobotsStatus, ctx, req);
}

// ctx is only read, so one CallContext can serve many calls. The grpc::ClientContext made from it
// cannot: gRPC allows one call per context, which is why Unary makes a new one each time.
CallResult<robot_tunnel::GetRobotsServicesResponse> RobotServiceClient::GetRobotsServices(
    const CallContext& ctx, const robot_tunnel::GetRobotsServicesRequest& req) {
  return Unary(*stub_, &robot_tunnel::RobotService::Stub::GetRobotsServices, ctx, req);
}

// Empty goes through the same template as the other request types, so the caller still has to pass
// an object for it.
CallResult<robot_tunnel::ListRobotsResponse> RobotServiceClient::ListRobots(const CallContext& ctx, const Empty& req) {
  return Unary(*stub_, &robot_tunnel::RobotService::Stub::ListRobots, ctx, req);
}

// The channel comes in by value and is moved on to the stub. A caller that passes a copy of its
// pointer keeps its own share and can build further clients over the same channel.
std::unique_ptr<RobotServiceClient> NewRobotServiceClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotServiceClient>(std::move(channel));
}

// robot_ping.RobotPingService

RobotPingServiceClient::RobotPingServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_ping::RobotPingService::NewStub(std::move(channel))) {}

// No "hostname" is added here. If the call has to go through the tunnel gateway to one robot, ctx
// must come from RobotCallContext or carry the same pairs.
CallResult<utils::ServiceVersion> RobotPingServiceClient::GetVersion(const CallContext& ctx, const Empty& req) {
  return Unary(*stub_, &robot_ping::RobotPingService::Stub::GetVersion, ctx, req);
}

// A peer that cannot be reached normally ends the call with Unavailable. One that accepts the call
// and then stays silent keeps the calling thread waiting, because ctx has no way to set a
// deadline.
CallResult<robot_ping::PingResponse> RobotPingServiceClient::Ping(const CallContext& ctx,
                                                                  const robot_ping::PingRequest& req) {
  return Unary(*stub_, &robot_ping::RobotPingService::Stub::Ping, ctx, req);
}

std::unique_ptr<RobotPingServiceClient> NewRobotPingServiceClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotPingServiceClient>(std::move(channel));
}

// robot_config_manage.RobotConfigManageService

RobotConfigManageServiceClient::RobotConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_config_manage::RobotConfigManageService::NewStub(std::move(channel))) {}

// Returns the same utils::ServiceVersion type as the ping and upload clients, so a caller can
// handle the version replies of the three with the same code.
CallResult<utils::ServiceVersion> RobotConfigManageServiceClient::GetVersion(const CallContext& ctx, const Empty& req) {
  return Unary(*stub_, &robot_config_manage::RobotConfigManageService::Stub::GetVersion, ctx, req);
}

// A success has no data worth reading beyond the fact itself: test the result as a bool, or
// compare code() with OK.
CallResult<Empty> RobotConfigManageServiceClient::TriggerConfigsUpdate(const CallContext& ctx, const Empty& req) {
  return Unary(*stub_, &robot_config_manage::RobotConfigManageService::Stub::TriggerConfigsUpdate, ctx, req);
}

// The stub holds a share of the channel, so the channel lives at least as long as the client, even
// after the caller drops its own pointer.
std::unique_ptr<RobotConfigManageServiceClient> NewRobotConfigManageServiceClient(
    std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotConfigManageServiceClient>(std::move(channel));
}

// robot_upload_data.RobotUploadDataService

RobotUploadDataServiceClient::RobotUploadDataServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_upload_data::RobotUploadDataService::NewStub(std::move(channel))) {}

// A server that does not have this method answers Unimplemented (12), which code() lets a caller
// tell apart from Unavailable (14), where no server was reached.
CallResult<utils::ServiceVersion> RobotUploadDataServiceClient::GetVersion(const CallContext& ctx, const Empty& req) {
  return Unary(*stub_, &robot_upload_data::RobotUploadDataService::Stub::GetVersion, ctx, req);
}

// The request travels as one message, not as a stream, so it must be whole in memory and fit the
// receiver's message limit, which gRPC sets to 4 MB unless the server is configured otherwise.
CallResult<robot_upload_data::UploadFileResponse> RobotUploadDataServiceClient::UploadFile(
    const CallContext& ctx, const robot_upload_data::UploadFileRequest& req) {
  return Unary(*stub_, &robot_upload_data::RobotUploadDataService::Stub::UploadFile, ctx, req);
}

std::unique_ptr<RobotUploadDataServiceClient> NewRobotUploadDataServiceClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotUploadDataServiceClient>(std::move(channel));
}

// meta_backend.MetaService

MetaServiceClient::MetaServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(meta_backend::MetaService::NewStub(std::move(channel))) {}

// The name has to stay as the generated stub spells it, since the path sent on the wire comes from
// the same service definition.
CallResult<meta_backend::FinishUplodResponse> MetaServiceClient::FinishUplod(
    const CallContext& ctx, const meta_backend::FinishUplodRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::FinishUplod, ctx, req);
}

// The client keeps nothing from this reply. Whatever a later FinishUplod needs from it, the caller
// must copy into that request.
CallResult<meta_backend::PrepareUploadResponse> MetaServiceClient::PrepareUpload(
    const CallContext& ctx, const meta_backend::PrepareUploadRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::PrepareUpload, ctx, req);
}

// One call gives one reply, with no loop here to ask for more. If the server returns a list in
// parts, the caller has to send the next request.
CallResult<meta_backend::ListObjResponse> MetaServiceClient::ListObj(const CallContext& ctx,
                                                                     const meta_backend::ListObjRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::ListObj, ctx, req);
}

// When the peer answers with status 5 and message "no such key", the error reads "rpc error: code
// = NotFound desc = no such key", code() is NOT_FOUND and description() is the bare message.
CallResult<meta_backend::HeadMetaResponse> MetaServiceClient::HeadMeta(const CallContext& ctx,
                                                                       const meta_backend::HeadMetaRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::HeadMeta, ctx, req);
}

// The reply is moved, not copied, from Unary's local into the result. A reply above the channel's
// receive limit, 4 MB by default, fails with ResourceExhausted instead of arriving cut short.
CallResult<meta_backend::GetObjResponse> MetaServiceClient::GetObj(const CallContext& ctx,
                                                                   const meta_backend::GetObjRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::GetObj, ctx, req);
}

CallResult<meta_backend::ListS3ServersResponse> MetaServiceClient::ListS3Servers(
    const CallContext& ctx, const meta_backend::ListS3ServersRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::ListS3Servers, ctx, req);
}

// An error such as Unavailable does not prove that the server left the state alone, as the
// connection may have broken after the request was handled. No retry is made here, so that choice
// stays with the caller.
CallResult<meta_backend::UpdateStateResponse> MetaServiceClient::UpdateState(
    const CallContext& ctx, const meta_backend::UpdateStateRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::UpdateState, ctx, req);
}

// The time range is passed on unchecked; what a reversed or empty one means is for the server to
// decide.
CallResult<meta_backend::ListObjWithRangeTimeResponse> MetaServiceClient::ListObjWithRangeTime(
    const CallContext& ctx, const meta_backend::ListObjWithRangeTimeRequest& req) {
  return Unary(*stub_, &meta_backend::MetaService::Stub::ListObjWithRangeTime, ctx, req);
}

// Building a client sends no request. gRPC channels connect lazily, so a wrong address normally
// shows up as a failed first call and not here.
std::unique_ptr<MetaServiceClient> NewMetaServiceClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<MetaServiceClient>(std::move(channel));
}

// config_manage.ConfigManageService

ConfigManageServiceClient::ConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(::config_manage::ConfigManageService::NewStub(std::move(channel))) {}

// The leading :: makes lookup start at the global namespace. Without it, a config_manage namespace
// nested in tallowin or one of its inner namespaces would be found first and hide the generated
// one.
CallResult<::config_manage::CreateConfigFileResponse> ConfigManageServiceClient::CreateConfigFile(
    const CallContext& ctx, const ::config_manage::CreateConfigFileRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::CreateConfigFile, ctx, req);
}

// Sends req as it stands. The current file is not read first, so nothing here merges old and new
// content or notices a change made in between.
CallResult<::config_manage::UpdateConfigFileResponse> ConfigManageServiceClient::UpdateConfigFile(
    const CallContext& ctx, const ::config_manage::UpdateConfigFileRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::UpdateConfigFile, ctx, req);
}

CallResult<::config_manage::DelConfigFileResponse> ConfigManageServiceClient::DelConfigFile(
    const CallContext& ctx, const ::config_manage::DelConfigFileRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::DelConfigFile, ctx, req);
}

CallResult<::config_manage::CreateLabelValueResponse> ConfigManageServiceClient::CreateLabelValue(
    const CallContext& ctx, const ::config_manage::CreateLabelValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::CreateLabelValue, ctx, req);
}

// Req is deduced both from the method pointer and from req, so naming CreateLabelValue here by
// mistake would not compile. Keep that in mind when copying one of these methods to add another.
CallResult<::config_manage::UpdateLabelValueResponse> ConfigManageServiceClient::UpdateLabelValue(
    const CallContext& ctx, const ::config_manage::UpdateLabelValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::UpdateLabelValue, ctx, req);
}

CallResult<::config_manage::DelLabelValueResponse> ConfigManageServiceClient::DelLabelValue(
    const CallContext& ctx, const ::config_manage::DelLabelValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::DelLabelValue, ctx, req);
}

CallResult<::config_manage::CreateRobotValueResponse> ConfigManageServiceClient::CreateRobotValue(
    const CallContext& ctx, const ::config_manage::CreateRobotValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::CreateRobotValue, ctx, req);
}

// InvalidArgument can come from either side. When the metadata check fails, nothing is sent and
// the text starts with "call metadata"; when the peer refuses the request, it starts with "rpc
// error: code = InvalidArgument".
CallResult<::config_manage::UpdateRobotValueResponse> ConfigManageServiceClient::UpdateRobotValue(
    const CallContext& ctx, const ::config_manage::UpdateRobotValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::UpdateRobotValue, ctx, req);
}

CallResult<::config_manage::DelRobotValueResponse> ConfigManageServiceClient::DelRobotValue(
    const CallContext& ctx, const ::config_manage::DelRobotValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::DelRobotValue, ctx, req);
}

// Sends one request and does not look up the robot or the label beforehand, so an unknown one is
// found out only by the server.
CallResult<::config_manage::BindRobotLabelResponse> ConfigManageServiceClient::BindRobotLabel(
    const CallContext& ctx, const ::config_manage::BindRobotLabelRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::BindRobotLabel, ctx, req);
}

CallResult<::config_manage::RemoveRobotLabelResponse> ConfigManageServiceClient::RemoveRobotLabel(
    const CallContext& ctx, const ::config_manage::RemoveRobotLabelRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::RemoveRobotLabel, ctx, req);
}

CallResult<::config_manage::ListConfigFileResponse> ConfigManageServiceClient::ListConfigFile(
    const CallContext& ctx, const ::config_manage::ListConfigFileRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::ListConfigFile, ctx, req);
}

// If the call fails, Unary drops its local response and returns the error, code and description
// alone, so a partly filled reply never reaches the caller.
CallResult<::config_manage::GetConfigFileResponse> ConfigManageServiceClient::GetConfigFile(
    const CallContext& ctx, const ::config_manage::GetConfigFileRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::GetConfigFile, ctx, req);
}

CallResult<::config_manage::ListLabelResponse> ConfigManageServiceClient::ListLabel(
    const CallContext& ctx, const ::config_manage::ListLabelRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::ListLabel, ctx, req);
}

CallResult<::config_manage::GetLabelValueResponse> ConfigManageServiceClient::GetLabelValue(
    const CallContext& ctx, const ::config_manage::GetLabelValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::GetLabelValue, ctx, req);
}

CallResult<::config_manage::ListRobotResponse> ConfigManageServiceClient::ListRobot(
    const CallContext& ctx, const ::config_manage::ListRobotRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::ListRobot, ctx, req);
}

CallResult<::config_manage::GetRobotValueResponse> ConfigManageServiceClient::GetRobotValue(
    const CallContext& ctx, const ::config_manage::GetRobotValueRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::GetRobotValue, ctx, req);
}

// Like the other methods of this client, it goes over the channel given at construction; no second
// connection is opened for this call.
CallResult<::config_manage::GetConfigFromRobotResponse> ConfigManageServiceClient::GetConfigFromRobot(
    const CallContext& ctx, const ::config_manage::GetConfigFromRobotRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::GetConfigFromRobot, ctx, req);
}

CallResult<::config_manage::GetConfigsResponse> ConfigManageServiceClient::GetConfigs(
    const CallContext& ctx, const ::config_manage::GetConfigsRequest& req) {
  return Unary(*stub_, &::config_manage::ConfigManageService::Stub::GetConfigs, ctx, req);
}

std::unique_ptr<ConfigManageServiceClient> NewConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<ConfigManageServiceClient>(std::move(channel));
}

// ota_server.OtaServer

OtaServerClient::OtaServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(ota_server::OtaServer::NewStub(std::move(channel))) {}

// Threads may share one client for calls like this, since gRPC stubs allow concurrent use and each
// call has its own grpc::ClientContext and response.
CallResult<ota_server::UpdatePackageResp> OtaServerClient::UpdatePackage(const CallContext& ctx,
                                                                         const ota_server::UpdatePackageReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::UpdatePackage, ctx, req);
}

CallResult<ota_server::CreateReleaseResp> OtaServerClient::CreateRelease(const CallContext& ctx,
                                                                         const ota_server::CreateReleaseReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::CreateRelease, ctx, req);
}

// The pairing is not remembered in the client, so a later GetRobotRelease or UnbindRobotChannel
// must name its target again in its own request.
CallResult<ota_server::RobotChannelAssociationResp> OtaServerClient::RobotChannelAssociation(
    const CallContext& ctx, const ota_server::RobotChannelAssociationReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::RobotChannelAssociation, ctx, req);
}

CallResult<ota_server::GetRobotReleaseResp> OtaServerClient::GetRobotRelease(
    const CallContext& ctx, const ota_server::GetRobotReleaseReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::GetRobotRelease, ctx, req);
}

CallResult<ota_server::CreateChannelResp> OtaServerClient::CreateChannel(const CallContext& ctx,
                                                                         const ota_server::CreateChannelReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::CreateChannel, ctx, req);
}

CallResult<ota_server::GetUpgradeHistoryResp> OtaServerClient::GetUpgradeHistory(
    const CallContext& ctx, const ota_server::GetUpgradeHistoryReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::GetUpgradeHistory, ctx, req);
}

// The list is fetched anew on each call and never cached, so it reflects a CreateChannel or
// DelChannel as soon as the server does.
CallResult<ota_server::GetChannelListResp> OtaServerClient::GetChannelList(const CallContext& ctx,
                                                                           const ota_server::GetChannelListReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::GetChannelList, ctx, req);
}

CallResult<ota_server::DelChannelResp> OtaServerClient::DelChannel(const CallContext& ctx,
                                                                   const ota_server::DelChannelReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::DelChannel, ctx, req);
}

CallResult<ota_server::UnbindRobotChannelResp> OtaServerClient::UnbindRobotChannel(
    const CallContext& ctx, const ota_server::UnbindRobotChannelReq& req) {
  return Unary(*stub_, &ota_server::OtaServer::Stub::UnbindRobotChannel, ctx, req);
}

// The client must outlive its running calls: a call uses the stub until it returns, so another
// thread must not destroy the client meanwhile.
std::unique_ptr<OtaServerClient> NewOtaServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<OtaServerClient>(std::move(channel));
}

// robot_ota_server.RobotOtaServer

RobotOtaServerClient::RobotOtaServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_ota_server::RobotOtaServer::NewStub(std::move(channel))) {}

// OK means only that the server answered the call. The fields of InstallResp are not examined
// here, so an outcome reported inside the reply is for the caller to read.
CallResult<robot_ota_server::InstallResp> RobotOtaServerClient::Install(const CallContext& ctx,
                                                                        const robot_ota_server::InstallReq& req) {
  return Unary(*stub_, &robot_ota_server::RobotOtaServer::Stub::Install, ctx, req);
}

CallResult<robot_ota_server::WhetherOTAResp> RobotOtaServerClient::WhetherOTA(
    const CallContext& ctx, const robot_ota_server::WhetherOTAReq& req) {
  return Unary(*stub_, &robot_ota_server::RobotOtaServer::Stub::WhetherOTA, ctx, req);
}

// Asks once and returns. A caller that wants to follow progress has to repeat the call and choose
// its own pause between tries.
CallResult<robot_ota_server::GetOTAStatusResp> RobotOtaServerClient::GetOTAStatus(
    const CallContext& ctx, const robot_ota_server::GetOTAStatusReq& req) {
  return Unary(*stub_, &robot_ota_server::RobotOtaServer::Stub::GetOTAStatus, ctx, req);
}

// This client does not share a stub with OtaServerClient: the two speak to different gRPC services
// and need a channel to a server that offers the right one.
std::unique_ptr<RobotOtaServerClient> NewRobotOtaServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotOtaServerClient>(std::move(channel));
}

}  // namespace tallowin::cli::clients
