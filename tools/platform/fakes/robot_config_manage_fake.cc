/*
 * Answers for many robots from one service, telling them apart by the "hostname" entry of the call
 * metadata. Both calls go through Robot first, which logs the call, reads the hostname and looks
 * up the status set for that robot; only an OK lets them go on to their own work. The failing
 * robots and the list of triggered ones share one mutex.
 */
#include "tools/platform/fakes/robot_config_manage_fake.h"

#include <google/protobuf/descriptor.h>

#include "tools/platform/platform.h"
#include "utils/service_version.pb.h"

namespace tallowin::platform::fakes {
// A later status for the same hostname replaces the earlier one, so passing OK makes a failing
// robot answer again.
void RobotConfigManageFake::FailRobot(const std::string& hostname, grpc::StatusCode code, const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  failing_[hostname] = grpc::Status(code, message);
}

std::vector<std::string> RobotConfigManageFake::Triggered() {
  std::lock_guard<std::mutex> lock(mu_);
  return triggered_;
}

grpc::Status RobotConfigManageFake::Robot(grpc::ServerContext* ctx, const std::string& method,
                                          const google::protobuf::Message& req, std::string* hostname) {
  // The log comes before the hostname check, so a status it returns wins over both a missing
  // hostname and the robot's own status.
  if (auto st = log_.Enter(ctx, method, req); !st.ok()) return st;
  auto it = ctx->client_metadata().find("hostname");
  if (it == ctx->client_metadata().end() || it->second.empty()) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no hostname in the call metadata");
  }
  *hostname = std::string(it->second.data(), it->second.size());
  std::lock_guard<std::mutex> lock(mu_);
  auto f = failing_.find(*hostname);
  return f == failing_.end() ? grpc::Status::OK : f->second;
}

grpc::Status RobotConfigManageFake::GetVersion(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                                               utils::ServiceVersion* resp) {
  std::string hostname;
  if (auto st = Robot(ctx, "GetVersion", *req, &hostname); !st.ok()) return st;
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      "robot_config_manage.RobotConfigManageService");
  // The version is an option read from the schema linked into this program, so it is the same for
  // every hostname.
  if (d != nullptr) resp->set_version(d->options().GetExtension(utils::service_version));
  return grpc::Status::OK;
}

grpc::Status RobotConfigManageFake::TriggerConfigsUpdate(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                                                         google::protobuf::Empty*) {
  std::string hostname;
  if (auto st = Robot(ctx, "TriggerConfigsUpdate", *req, &hostname); !st.ok()) return st;
  // Robot has released mu_ by the time it returns, so taking it again here cannot deadlock. A
  // robot that fails never reaches this point, and one told twice is listed twice.
  std::lock_guard<std::mutex> lock(mu_);
  triggered_.push_back(hostname);
  return grpc::Status::OK;
}

TALLOWIN_PLATFORM_FAKE(RobotConfigManageFake);

}  // namespace tallowin::platform::fakes
