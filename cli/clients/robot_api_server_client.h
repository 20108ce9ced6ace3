// The robot API server, reached on the ApiServer endpoint without robot
// routing metadata.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "cli/clients/call.h"
#include "cloud/robot_api_server.grpc.pb.h"

namespace tallowin::cli::clients {

class RobotApiServerClient {
 public:
  explicit RobotApiServerClient(std::shared_ptr<grpc::Channel> channel);

  // "/robot_api_server.RobotApiServer/GetRobotInfos". An empty robotIds list
  // is answered with every robot the server knows.
  CallResult<robot_api_server::GetRobotInfosResp> GetRobotInfos(const CallContext& ctx,
                                                                const robot_api_server::GetRobotInfosReq& req);

 private:
  std::unique_ptr<robot_api_server::RobotApiServer::Stub> stub_;
};

std::unique_ptr<RobotApiServerClient> NewRobotApiServerClient(std::shared_ptr<grpc::Channel> channel);

}  // namespace tallowin::cli::clients
