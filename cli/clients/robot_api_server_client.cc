/*
 * Forwards GetRobotInfos to the generated stub, which is built on the channel given to the
 * constructor or to NewRobotApiServerClient.
 */
#include "cli/clients/robot_api_server_client.h"

namespace tallowin::cli::clients {

RobotApiServerClient::RobotApiServerClient(std::shared_ptr<grpc::Channel> channel)
    : stub_(robot_api_server::RobotApiServer::NewStub(std::move(channel))) {}

CallResult<robot_api_server::GetRobotInfosResp> RobotApiServerClient::GetRobotInfos(
    const CallContext& ctx, const robot_api_server::GetRobotInfosReq& req) {
  // The request is not checked here: a caller whose id filter ends up empty asks for all robots.
  return Unary(*stub_, &robot_api_server::RobotApiServer::Stub::GetRobotInfos, ctx, req);
}

std::unique_ptr<RobotApiServerClient> NewRobotApiServerClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<RobotApiServerClient>(std::move(channel));
}

}  // namespace tallowin::cli::clients
