// The robots' configuration agents behind the tunnel gateway: each call is
// answered for the robot named by its "hostname" metadata, so that a test
// can make one robot fail (unreachable, say) while the others succeed.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <mutex>
#include <string>

#include "cloud/robot_config_manage.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class RobotConfigManageFake final : public robot_config_manage::RobotConfigManageService::Service {
 public:
  // The robot answers this status to every call from now on.
  void FailRobot(const std::string& hostname, grpc::StatusCode code, const std::string& message);

  // Every call with its metadata; faults by full method name apply to all robots.
  CallLog& log() { return log_; }
  // The robots told to fetch their configuration, in order of arrival.
  std::vector<std::string> Triggered();

  grpc::Status GetVersion(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                          utils::ServiceVersion* resp) override;
  grpc::Status TriggerConfigsUpdate(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                                    google::protobuf::Empty* resp) override;

 private:
  // The robot's own status; hostname is set to the call's "hostname".
  grpc::Status Robot(grpc::ServerContext* ctx, const std::string& method, const google::protobuf::Message& req,
                     std::string* hostname);

  std::mutex mu_;
  std::map<std::string, grpc::Status> failing_;
  std::vector<std::string> triggered_;
  CallLog log_{"robot_config_manage.RobotConfigManageService"};
};

}  // namespace tallowin::platform::fakes
