// Fake of the cloud OTA release service (ota_server.OtaServer): module
// packages per branch, channels, releases cut on a channel, robot-channel
// bindings and upgrade histories, all in memory. Every call is logged with
// its request and metadata; faults can be set per method.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cloud/ota_server.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class OtaServerFake : public ota_server::OtaServer::Service {
 public:
  CallLog& log() { return log_; }

  // State set up by a test (or the local platform) without going through calls.
  void AddChannel(const ota_server::ChannelInfo& channel);
  void BindRobot(const std::string& robot, const std::string& channel);
  // The release a channel's robots get.
  void SetRelease(const ota_server::GetRobotReleaseResp& release);
  void AddUpgradeHistory(const ota_server::UpgradeHistory& entry);

  grpc::Status UpdatePackage(grpc::ServerContext* ctx, const ota_server::UpdatePackageReq* req,
                             ota_server::UpdatePackageResp* resp) override;
  grpc::Status CreateRelease(grpc::ServerContext* ctx, const ota_server::CreateReleaseReq* req,
                             ota_server::CreateReleaseResp* resp) override;
  grpc::Status RobotChannelAssociation(grpc::ServerContext* ctx, const ota_server::RobotChannelAssociationReq* req,
                                       ota_server::RobotChannelAssociationResp* resp) override;
  grpc::Status GetRobotRelease(grpc::ServerContext* ctx, const ota_server::GetRobotReleaseReq* req,
                               ota_server::GetRobotReleaseResp* resp) override;
  grpc::Status RobotUpgrade(grpc::ServerContext* ctx, const ota_server::RobotUpgradeReq* req,
                            ota_server::RobotUpgradeResp* resp) override;
  grpc::Status CreateChannel(grpc::ServerContext* ctx, const ota_server::CreateChannelReq* req,
                             ota_server::CreateChannelResp* resp) override;
  grpc::Status GetUpgradeHistory(grpc::ServerContext* ctx, const ota_server::GetUpgradeHistoryReq* req,
                                 ota_server::GetUpgradeHistoryResp* resp) override;
  grpc::Status GetChannelList(grpc::ServerContext* ctx, const ota_server::GetChannelListReq* req,
                              ota_server::GetChannelListResp* resp) override;
  grpc::Status DelChannel(grpc::ServerContext* ctx, const ota_server::DelChannelReq* req,
                          ota_server::DelChannelResp* resp) override;
  grpc::Status UnbindRobotChannel(grpc::ServerContext* ctx, const ota_server::UnbindRobotChannelReq* req,
                                  ota_server::UnbindRobotChannelResp* resp) override;

 private:
  ota_server::ChannelInfo* FindChannel(const std::string& name);  // under mu_

  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, ota_server::Module> modules_;  // by (module, branch)
  std::vector<ota_server::ChannelInfo> channels_;                              // in creation order
  std::map<std::string, ota_server::GetRobotReleaseResp> releases_;            // latest, by channel
  std::map<std::string, std::string> bindings_;                                // robot -> channel
  std::vector<ota_server::UpgradeHistory> history_;                            // in report order
  CallLog log_{"ota_server.OtaServer"};
};

}  // namespace tallowin::platform::fakes
