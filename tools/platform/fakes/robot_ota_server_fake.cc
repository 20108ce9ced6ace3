/*
 * Answers the installer's calls from two values, the result set for Install and whether an install
 * has succeeded. Each method logs its call first and returns a fault from the log unchanged, so a
 * faulted Install starts nothing.
 */
#include "tools/platform/fakes/robot_ota_server_fake.h"

namespace tallowin::platform::fakes {

grpc::Status RobotOtaServerFake::Install(grpc::ServerContext* ctx, const robot_ota_server::InstallReq* req,
                                         robot_ota_server::InstallResp* resp) {
  if (auto st = log_.Enter(ctx, "Install", *req); !st.ok()) return st;
  resp->set_result(install_result_);
  // Only SUCCESS sets the flag and nothing here clears it, so a later Install answering another
  // code leaves the robot installing.
  if (install_result_ == robot_ota_server::SUCCESS) installing_ = true;
  return grpc::Status::OK;
}

grpc::Status RobotOtaServerFake::WhetherOTA(grpc::ServerContext* ctx, const robot_ota_server::WhetherOTAReq* req,
                                            robot_ota_server::WhetherOTAResp* resp) {
  if (auto st = log_.Enter(ctx, "WhetherOTA", *req); !st.ok()) return st;
  // The same flag reads the opposite way here: NOT_OK once installing, while GetOTAStatus says
  // IN_OTA.
  resp->set_result(installing_ ? robot_ota_server::NOT_OK : robot_ota_server::OK);
  return grpc::Status::OK;
}

grpc::Status RobotOtaServerFake::GetOTAStatus(grpc::ServerContext* ctx, const robot_ota_server::GetOTAStatusReq* req,
                                              robot_ota_server::GetOTAStatusResp* resp) {
  if (auto st = log_.Enter(ctx, "GetOTAStatus", *req); !st.ok()) return st;
  resp->set_result(installing_ ? robot_ota_server::IN_OTA : robot_ota_server::NOT_IN_OTA);
  return grpc::Status::OK;
}

}  // namespace tallowin::platform::fakes
