// Typed clients of the fleet's unary services: one operation per method the
// tool calls (or offers), each a call of its own with a fresh context.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "cli/clients/call.h"
#include "cloud/config_manage.grpc.pb.h"
#include "cloud/meta_backend.grpc.pb.h"
#include "cloud/ota_server.grpc.pb.h"
#include "cloud/robot_config_manage.grpc.pb.h"
#include "cloud/robot_ota_server.grpc.pb.h"
#include "cloud/robot_ping.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "cloud/robot_upload_data.grpc.pb.h"

namespace tallowin::cli::clients {

using google::protobuf::Empty;

// Full method names of the calls the fleet commands make.
inline constexpr char kRobotServiceListRobots[] = "/robot_tunnel.RobotService/ListRobots";
inline constexpr char kRobotPingServicePing[] = "/robot_ping.RobotPingService/Ping";
inline constexpr char kRobotConfigManageServiceTriggerConfigsUpdate[] =
    "/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate";
inline constexpr char kRobotUploadDataServiceUploadFile[] = "/robot_upload_data.RobotUploadDataService/UploadFile";
inline constexpr char kMetaServiceFinishUplod[] = "/meta_backend.MetaService/FinishUplod";
inline constexpr char kMetaServicePrepareUpload[] = "/meta_backend.MetaService/PrepareUpload";
inline constexpr char kConfigManageServiceListConfigFile[] = "/config_manage.ConfigManageService/ListConfigFile";
inline constexpr char kOtaServerUpdatePackage[] = "/ota_server.OtaServer/UpdatePackage";
inline constexpr char kRobotOtaServerInstall[] = "/robot_ota_server.RobotOtaServer/Install";

// The tunnel gateway's own service; called without robot metadata.
class RobotServiceClient {
 public:
  explicit RobotServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<robot_tunnel::GetRobotsStatusResponse> GetRobotsStatus(const CallContext& ctx,
                                                                    const robot_tunnel::GetRobotsStatusRequest& req);
  CallResult<robot_tunnel::GetRobotsServicesResponse> GetRobotsServices(
      const CallContext& ctx, const robot_tunnel::GetRobotsServicesRequest& req);
  CallResult<robot_tunnel::ListRobotsResponse> ListRobots(const CallContext& ctx, const Empty& req);

 private:
  std::unique_ptr<robot_tunnel::RobotService::Stub> stub_;
};

class RobotPingServiceClient {
 public:
  explicit RobotPingServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<utils::ServiceVersion> GetVersion(const CallContext& ctx, const Empty& req);
  CallResult<robot_ping::PingResponse> Ping(const CallContext& ctx, const robot_ping::PingRequest& req);

 private:
  std::unique_ptr<robot_ping::RobotPingService::Stub> stub_;
};

class RobotConfigManageServiceClient {
 public:
  explicit RobotConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<utils::ServiceVersion> GetVersion(const CallContext& ctx, const Empty& req);
  CallResult<Empty> TriggerConfigsUpdate(const CallContext& ctx, const Empty& req);

 private:
  std::unique_ptr<robot_config_manage::RobotConfigManageService::Stub> stub_;
};

class RobotUploadDataServiceClient {
 public:
  explicit RobotUploadDataServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<utils::ServiceVersion> GetVersion(const CallContext& ctx, const Empty& req);
  CallResult<robot_upload_data::UploadFileResponse> UploadFile(const CallContext& ctx,
                                                               const robot_upload_data::UploadFileRequest& req);

 private:
  std::unique_ptr<robot_upload_data::RobotUploadDataService::Stub> stub_;
};

class MetaServiceClient {
 public:
  explicit MetaServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<meta_backend::FinishUplodResponse> FinishUplod(const CallContext& ctx,
                                                            const meta_backend::FinishUplodRequest& req);
  CallResult<meta_backend::PrepareUploadResponse> PrepareUpload(const CallContext& ctx,
                                                                const meta_backend::PrepareUploadRequest& req);
  CallResult<meta_backend::ListObjResponse> ListObj(const CallContext& ctx, const meta_backend::ListObjRequest& req);
  CallResult<meta_backend::HeadMetaResponse> HeadMeta(const CallContext& ctx, const meta_backend::HeadMetaRequest& req);
  CallResult<meta_backend::GetObjResponse> GetObj(const CallContext& ctx, const meta_backend::GetObjRequest& req);
  CallResult<meta_backend::ListS3ServersResponse> ListS3Servers(const CallContext& ctx,
                                                                const meta_backend::ListS3ServersRequest& req);
  CallResult<meta_backend::UpdateStateResponse> UpdateState(const CallContext& ctx,
                                                            const meta_backend::UpdateStateRequest& req);
  CallResult<meta_backend::ListObjWithRangeTimeResponse> ListObjWithRangeTime(
      const CallContext& ctx, const meta_backend::ListObjWithRangeTimeRequest& req);

 private:
  std::unique_ptr<meta_backend::MetaService::Stub> stub_;
};

class ConfigManageServiceClient {
 public:
  explicit ConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<::config_manage::CreateConfigFileResponse> CreateConfigFile(
      const CallContext& ctx, const ::config_manage::CreateConfigFileRequest& req);
  CallResult<::config_manage::UpdateConfigFileResponse> UpdateConfigFile(
      const CallContext& ctx, const ::config_manage::UpdateConfigFileRequest& req);
  CallResult<::config_manage::DelConfigFileResponse> DelConfigFile(const CallContext& ctx,
                                                                   const ::config_manage::DelConfigFileRequest& req);
  CallResult<::config_manage::CreateLabelValueResponse> CreateLabelValue(
      const CallContext& ctx, const ::config_manage::CreateLabelValueRequest& req);
  CallResult<::config_manage::UpdateLabelValueResponse> UpdateLabelValue(
      const CallContext& ctx, const ::config_manage::UpdateLabelValueRequest& req);
  CallResult<::config_manage::DelLabelValueResponse> DelLabelValue(const CallContext& ctx,
                                                                   const ::config_manage::DelLabelValueRequest& req);
  CallResult<::config_manage::CreateRobotValueResponse> CreateRobotValue(
      const CallContext& ctx, const ::config_manage::CreateRobotValueRequest& req);
  CallResult<::config_manage::UpdateRobotValueResponse> UpdateRobotValue(
      const CallContext& ctx, const ::config_manage::UpdateRobotValueRequest& req);
  CallResult<::config_manage::DelRobotValueResponse> DelRobotValue(const CallContext& ctx,
                                                                   const ::config_manage::DelRobotValueRequest& req);
  CallResult<::config_manage::BindRobotLabelResponse> BindRobotLabel(const CallContext& ctx,
                                                                     const ::config_manage::BindRobotLabelRequest& req);
  CallResult<::config_manage::RemoveRobotLabelResponse> RemoveRobotLabel(
      const CallContext& ctx, const ::config_manage::RemoveRobotLabelRequest& req);
  CallResult<::config_manage::ListConfigFileResponse> ListConfigFile(const CallContext& ctx,
                                                                     const ::config_manage::ListConfigFileRequest& req);
  CallResult<::config_manage::GetConfigFileResponse> GetConfigFile(const CallContext& ctx,
                                                                   const ::config_manage::GetConfigFileRequest& req);
  CallResult<::config_manage::ListLabelResponse> ListLabel(const CallContext& ctx,
                                                           const ::config_manage::ListLabelRequest& req);
  CallResult<::config_manage::GetLabelValueResponse> GetLabelValue(const CallContext& ctx,
                                                                   const ::config_manage::GetLabelValueRequest& req);
  CallResult<::config_manage::ListRobotResponse> ListRobot(const CallContext& ctx,
                                                           const ::config_manage::ListRobotRequest& req);
  CallResult<::config_manage::GetRobotValueResponse> GetRobotValue(const CallContext& ctx,
                                                                   const ::config_manage::GetRobotValueRequest& req);
  CallResult<::config_manage::GetConfigFromRobotResponse> GetConfigFromRobot(
      const CallContext& ctx, const ::config_manage::GetConfigFromRobotRequest& req);
  CallResult<::config_manage::GetConfigsResponse> GetConfigs(const CallContext& ctx,
                                                             const ::config_manage::GetConfigsRequest& req);

 private:
  std::unique_ptr<::config_manage::ConfigManageService::Stub> stub_;
};

class OtaServerClient {
 public:
  explicit OtaServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<ota_server::UpdatePackageResp> UpdatePackage(const CallContext& ctx,
                                                          const ota_server::UpdatePackageReq& req);
  CallResult<ota_server::CreateReleaseResp> CreateRelease(const CallContext& ctx,
                                                          const ota_server::CreateReleaseReq& req);
  CallResult<ota_server::RobotChannelAssociationResp> RobotChannelAssociation(
      const CallContext& ctx, const ota_server::RobotChannelAssociationReq& req);
  CallResult<ota_server::GetRobotReleaseResp> GetRobotRelease(const CallContext& ctx,
                                                              const ota_server::GetRobotReleaseReq& req);
  CallResult<ota_server::CreateChannelResp> CreateChannel(const CallContext& ctx,
                                                          const ota_server::CreateChannelReq& req);
  CallResult<ota_server::GetUpgradeHistoryResp> GetUpgradeHistory(const CallContext& ctx,
                                                                  const ota_server::GetUpgradeHistoryReq& req);
  CallResult<ota_server::GetChannelListResp> GetChannelList(const CallContext& ctx,
                                                            const ota_server::GetChannelListReq& req);
  CallResult<ota_server::DelChannelResp> DelChannel(const CallContext& ctx, const ota_server::DelChannelReq& req);
  CallResult<ota_server::UnbindRobotChannelResp> UnbindRobotChannel(const CallContext& ctx,
                                                                    const ota_server::UnbindRobotChannelReq& req);

 private:
  std::unique_ptr<ota_server::OtaServer::Stub> stub_;
};

// The installer on this machine, over a plaintext connection.
class RobotOtaServerClient {
 public:
  explicit RobotOtaServerClient(std::shared_ptr<grpc::Channel> channel);
  CallResult<robot_ota_server::InstallResp> Install(const CallContext& ctx, const robot_ota_server::InstallReq& req);
  CallResult<robot_ota_server::WhetherOTAResp> WhetherOTA(const CallContext& ctx,
                                                          const robot_ota_server::WhetherOTAReq& req);
  CallResult<robot_ota_server::GetOTAStatusResp> GetOTAStatus(const CallContext& ctx,
                                                              const robot_ota_server::GetOTAStatusReq& req);

 private:
  std::unique_ptr<robot_ota_server::RobotOtaServer::Stub> stub_;
};

std::unique_ptr<RobotServiceClient> NewRobotServiceClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<RobotPingServiceClient> NewRobotPingServiceClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<RobotConfigManageServiceClient> NewRobotConfigManageServiceClient(
    std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<RobotUploadDataServiceClient> NewRobotUploadDataServiceClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<MetaServiceClient> NewMetaServiceClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<ConfigManageServiceClient> NewConfigManageServiceClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<OtaServerClient> NewOtaServerClient(std::shared_ptr<grpc::Channel> channel);
std::unique_ptr<RobotOtaServerClient> NewRobotOtaServerClient(std::shared_ptr<grpc::Channel> channel);

}  // namespace tallowin::cli::clients
