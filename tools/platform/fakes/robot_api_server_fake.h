// The robot API server's robot records (GetRobotInfos), for the local
// platform and the tests. Other methods answer UNIMPLEMENTED.
#pragma once

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <string>
#include <vector>

#include "cloud/robot_api_server.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class RobotApiServerFake final : public robot_api_server::RobotApiServer::Service {
 public:
  // Knows the local platform's demo robot by the name "demo-robot".
  RobotApiServerFake();

  // Replaces the robot records, answered in this order.
  void SetRobots(std::vector<robot_api_server::RobotInfo> robots);
  // Adds one record (RobotId and Name).
  void AddRobot(const std::string& robot_id, const std::string& name);

  CallLog& log() { return log_; }

  // Answers the records whose RobotId is one of robotIds, in record order;
  // every record when robotIds is empty.
  grpc::Status GetRobotInfos(grpc::ServerContext* ctx, const robot_api_server::GetRobotInfosReq* req,
                             robot_api_server::GetRobotInfosResp* resp) override;

 private:
  std::mutex mu_;
  std::vector<robot_api_server::RobotInfo> robots_;
  CallLog log_{"robot_api_server.RobotApiServer"};
};

}  // namespace tallowin::platform::fakes
