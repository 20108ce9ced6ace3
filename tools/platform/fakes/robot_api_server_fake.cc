/*
 * Serves robot records from a list kept in memory: the constructor seeds it with the demo robot,
 * the setters replace or extend it, and a lookup copies matching records into its reply. A lookup
 * passes through the call log first, and a status other than OK from there ends it before the
 * records are read.
 */
#include "tools/platform/fakes/robot_api_server_fake.h"

#include <algorithm>

#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

RobotApiServerFake::RobotApiServerFake() { AddRobot(kDemoRobot, "demo-robot"); }

void RobotApiServerFake::SetRobots(std::vector<robot_api_server::RobotInfo> robots) {
  std::lock_guard<std::mutex> lock(mu_);
  robots_ = std::move(robots);
}

void RobotApiServerFake::AddRobot(const std::string& robot_id, const std::string& name) {
  robot_api_server::RobotInfo info;
  info.set_robotid(robot_id);
  info.set_name(name);
  std::lock_guard<std::mutex> lock(mu_);
  robots_.push_back(std::move(info));
}

grpc::Status RobotApiServerFake::GetRobotInfos(grpc::ServerContext* ctx, const robot_api_server::GetRobotInfosReq* req,
                                               robot_api_server::GetRobotInfosResp* resp) {
  grpc::Status st = log_.Enter(ctx, "GetRobotInfos", *req);
  if (!st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& r : robots_) {
    // The loop walks the stored records, not the request, so an identifier asked for twice yields
    // its record once and an unknown one adds nothing to the reply, with no error.
    bool wanted = req->robotids().empty() ||
                  std::find(req->robotids().begin(), req->robotids().end(), r.robotid()) != req->robotids().end();
    if (wanted) *resp->add_robotinfos() = r;
  }
  return grpc::Status::OK;
}

TALLOWIN_PLATFORM_FAKE(RobotApiServerFake);

}  // namespace tallowin::platform::fakes
