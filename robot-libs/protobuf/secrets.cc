#include "robot-libs/protobuf/secrets.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tallowin {
namespace {

struct Registry {
  std::mutex mu;
  std::vector<std::string> names{
      // Operations records: the keys of a device's live stream, the token
      // that allows control of its arm (also when a list is filtered by it)
      // and the token of a remote session.
      "manage_task_map.LiveToken.rtmp_key",
      "manage_task_map.LiveToken.web_key",
      "manage_task_map.ControlToken.token",
      "manage_task_map.ListControlTokenReqFilter.token",
      "manage_task_map.SessionInfo.Token",
      // Lift-control credentials as the robot keeps them.
      "lift_system.LiftSystemConfig.wl_app_secret",
      "lift_system.WanglongConfig.app_secret",
      "lift_system.WanglongConfig.token",
      "lift_system.WanglongConfig.sign",
      // Lift-control credentials as the cloud's lift service keeps them; the
      // keys and tokens of live streams, video streams and remote sessions.
      "lift_system_cloud.WanglongConfig.wl_app_secret",
      "lift_system_cloud.BeijiaxinConfig.bjx_secret_key",
      "live_control.GenLiveTokenResp.token",
      "live_control.GenLiveTokenResp.rtmp_key",
      "live_control.GenLiveTokenResp.web_key",
      "live_control.KeepLiveTokenReq.token",
      "live_control.RevokeLiveTokenReq.token",
      "live_manage.StartPullReq.token",
      "live_manage.EndPullReq.token",
      "robot_stream_video.ChangeResolutionReq.token",
      "robot_stream_video.OpenStreamVideoReq.token",
      "robot_stream_video.CloseStreamVideoReq.token",
      "session_manage.OpenSessionResp.token",
      "session_manage.CloseSessionReq.token",
      "session_manage.ListSessionResp.SessionStateInfo.token",
      "session_manage.UpdateSessionStateReq.token",
      "session_manage.StartArmControlSessionWithTokenReq.token",
      "session_manage.StopArmControlSessionWithTokenReq.token",
      // The token that authorises an arm teleoperation stream.
      "arm_control.ReqHeader.token",
      // The storage key pair handed out with data records and passed on to a
      // robot's upload agent, and a robot's authentication bytes.
      "meta_backend.S3Token.sk",
      "robot_api_server.GenRobotInitConfigResp.Auth",
  };
  std::atomic<uint64_t> generation{1};
};

Registry& Get() {
  static Registry* r = new Registry;  // never destroyed: used from static initialisers and exit paths
  return *r;
}

}  // namespace

void RegisterSecretField(const std::string& full_name) {
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mu);
  if (std::find(r.names.begin(), r.names.end(), full_name) != r.names.end()) return;
  r.names.push_back(full_name);
  r.generation.fetch_add(1);
}

bool IsSecretField(const google::protobuf::FieldDescriptor* field) {
  if (field == nullptr) return false;
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mu);
  return std::find(r.names.begin(), r.names.end(), field->full_name()) != r.names.end();
}

std::vector<std::string> SecretFields() {
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.names;
}

uint64_t SecretFieldsGeneration() { return Get().generation.load(); }

}  // namespace tallowin
