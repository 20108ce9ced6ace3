// Fake of the robot's local installer (robot_ota_server.RobotOtaServer),
// served without transport security as the robot serves it. Every call is
// logged with its request and metadata; faults can be set per method.
#pragma once

#include <atomic>

#include "cloud/robot_ota_server.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class RobotOtaServerFake : public robot_ota_server::RobotOtaServer::Service {
 public:
  CallLog& log() { return log_; }

  // What Install answers (SUCCESS unless set).
  void SetInstallResult(robot_ota_server::InstallRetCode result) { install_result_ = result; }
  // True from the first successful Install on: GetOTAStatus then answers IN_OTA.
  bool installing() const { return installing_; }

  grpc::Status Install(grpc::ServerContext* ctx, const robot_ota_server::InstallReq* req,
                       robot_ota_server::InstallResp* resp) override;
  grpc::Status WhetherOTA(grpc::ServerContext* ctx, const robot_ota_server::WhetherOTAReq* req,
                          robot_ota_server::WhetherOTAResp* resp) override;
  grpc::Status GetOTAStatus(grpc::ServerContext* ctx, const robot_ota_server::GetOTAStatusReq* req,
                            robot_ota_server::GetOTAStatusResp* resp) override;

 private:
  CallLog log_{"robot_ota_server.RobotOtaServer"};
  std::atomic<robot_ota_server::InstallRetCode> install_result_{robot_ota_server::SUCCESS};
  std::atomic<bool> installing_{false};
};

}  // namespace tallowin::platform::fakes
