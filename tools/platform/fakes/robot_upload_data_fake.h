// A robot's upload agent for the tests: answers UploadFile with the `exist`
// it is told to, keeps every request with its call metadata, and fails on
// demand. The local platform serves one that answers that the file exists.
#pragma once

#include <atomic>

#include "cloud/robot_upload_data.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

class RobotUploadDataFake final : public robot_upload_data::RobotUploadDataService::Service {
 public:
  void SetExist(bool exist) { exist_ = exist; }
  CallLog& log() { return log_; }

  grpc::Status UploadFile(grpc::ServerContext*, const robot_upload_data::UploadFileRequest*,
                          robot_upload_data::UploadFileResponse*) override;

 private:
  std::atomic<bool> exist_{true};
  CallLog log_{"robot_upload_data.RobotUploadDataService"};
};

}  // namespace tallowin::platform::fakes
