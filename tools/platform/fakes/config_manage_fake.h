// The configuration-management service of the local platform and the tests:
// configuration files, label values, robot values and their bindings, kept
// in memory. A rendering is the file's template with every "{{ key }}"
// replaced by the robot's value for key (robot value first, then its labels
// in name order); unknown keys stay as they are.
//
// Every call is logged with its metadata and a copy of its request; a fault
// set for a method is answered in place of its reply.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/config_manage.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class ConfigManageFake : public config_manage::ConfigManageService::Service {
 public:
  ConfigManageFake() = default;

  CallLog& log() { return log_; }

  // modifyAt of everything changed from now on; 0 = the current time.
  void SetClock(int64_t seconds) { clock_ = seconds; }

  // State, seeded and inspected as it stands (identifiers are not checked,
  // so a test can store one that does not convert).
  void PutFile(config_manage::FileContent file);
  void PutLabel(config_manage::LabelValueContent label);
  void PutRobotValue(config_manage::RobotValueContent value);
  std::vector<config_manage::FileContent> Files();
  std::vector<config_manage::LabelValueContent> Labels();
  std::vector<config_manage::RobotValueContent> RobotValues();

  grpc::Status CreateConfigFile(grpc::ServerContext*, const config_manage::CreateConfigFileRequest*,
                                config_manage::CreateConfigFileResponse*) override;
  grpc::Status UpdateConfigFile(grpc::ServerContext*, const config_manage::UpdateConfigFileRequest*,
                                config_manage::UpdateConfigFileResponse*) override;
  grpc::Status DelConfigFile(grpc::ServerContext*, const config_manage::DelConfigFileRequest*,
                             config_manage::DelConfigFileResponse*) override;
  grpc::Status CreateLabelValue(grpc::ServerContext*, const config_manage::CreateLabelValueRequest*,
                                config_manage::CreateLabelValueResponse*) override;
  grpc::Status UpdateLabelValue(grpc::ServerContext*, const config_manage::UpdateLabelValueRequest*,
                                config_manage::UpdateLabelValueResponse*) override;
  grpc::Status DelLabelValue(grpc::ServerContext*, const config_manage::DelLabelValueRequest*,
                             config_manage::DelLabelValueResponse*) override;
  grpc::Status CreateRobotValue(grpc::ServerContext*, const config_manage::CreateRobotValueRequest*,
                                config_manage::CreateRobotValueResponse*) override;
  grpc::Status UpdateRobotValue(grpc::ServerContext*, const config_manage::UpdateRobotValueRequest*,
                                config_manage::UpdateRobotValueResponse*) override;
  grpc::Status DelRobotValue(grpc::ServerContext*, const config_manage::DelRobotValueRequest*,
                             config_manage::DelRobotValueResponse*) override;
  grpc::Status BindRobotLabel(grpc::ServerContext*, const config_manage::BindRobotLabelRequest*,
                              config_manage::BindRobotLabelResponse*) override;
  grpc::Status RemoveRobotLabel(grpc::ServerContext*, const config_manage::RemoveRobotLabelRequest*,
                                config_manage::RemoveRobotLabelResponse*) override;
  grpc::Status ListConfigFile(grpc::ServerContext*, const config_manage::ListConfigFileRequest*,
                              config_manage::ListConfigFileResponse*) override;
  grpc::Status GetConfigFile(grpc::ServerContext*, const config_manage::GetConfigFileRequest*,
                             config_manage::GetConfigFileResponse*) override;
  grpc::Status ListLabel(grpc::ServerContext*, const config_manage::ListLabelRequest*,
                         config_manage::ListLabelResponse*) override;
  grpc::Status GetLabelValue(grpc::ServerContext*, const config_manage::GetLabelValueRequest*,
                             config_manage::GetLabelValueResponse*) override;
  grpc::Status ListRobot(grpc::ServerContext*, const config_manage::ListRobotRequest*,
                         config_manage::ListRobotResponse*) override;
  grpc::Status GetRobotValue(grpc::ServerContext*, const config_manage::GetRobotValueRequest*,
                             config_manage::GetRobotValueResponse*) override;
  grpc::Status GetConfigFromRobot(grpc::ServerContext*, const config_manage::GetConfigFromRobotRequest*,
                                  config_manage::GetConfigFromRobotResponse*) override;
  grpc::Status GetConfigs(grpc::ServerContext*, const config_manage::GetConfigsRequest*,
                          config_manage::GetConfigsResponse*) override;

 private:
  google::protobuf::Timestamp Now() const;
  utils::UUID NewId();
  std::string NextVersion() { return "v" + std::to_string(++version_); }
  config_manage::FileContent* FindFile(const std::string& id);
  config_manage::LabelValueContent* FindLabel(const std::string& id);
  config_manage::RobotValueContent* FindValue(const std::string& id);

  std::mutex mu_;
  CallLog log_{"config_manage.ConfigManageService"};
  int64_t clock_ = 0;
  int ids_ = 0;
  int version_ = 0;
  std::vector<config_manage::FileContent> files_;
  std::vector<config_manage::LabelValueContent> labels_;
  std::vector<config_manage::RobotValueContent> values_;
};

}  // namespace tallowin::platform::fakes
