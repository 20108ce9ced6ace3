/*
 * Stands in for what is reached through a robot gateway: the listing of robots and their tunnels,
 * a ping, and a proxy with canned replies. Each call enters its service's log first and returns at
 * once if that gives a status other than OK; otherwise it copies its answer out under the mutex
 * that the setters also take. The demo listing is built once, in its constructor, with service
 * descriptions taken from the linked schemas.
 */
#include "tools/platform/fakes/robot_gateway_fake.h"

#include <google/protobuf/descriptor.h>

#include <chrono>

#include "robot-libs/protobuf/uuid.h"
#include "tools/platform/platform.h"
#include "utils/service_version.pb.h"

namespace tallowin::platform::fakes {

void RobotTunnelFake::SetListing(robot_tunnel::ListRobotsResponse listing) {
  std::lock_guard<std::mutex> lock(mu_);
  listing_ = std::move(listing);
}

grpc::Status RobotTunnelFake::ListRobots(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                                         robot_tunnel::ListRobotsResponse* resp) {
  grpc::Status st = log_.Enter(ctx, "ListRobots", *req);
  if (!st.ok()) return st;
  // The lock is taken only after the log has let the call through, so time spent in Enter does not
  // hold up SetListing.
  std::lock_guard<std::mutex> lock(mu_);
  *resp = listing_;
  return grpc::Status::OK;
}

namespace {

// A service as a robot announces it on a tunnel, from its schema.
robot_tunnel::ServiceDesc Describe(const std::string& name) {
  robot_tunnel::ServiceDesc out;
  // The generated pool knows only schemas linked into this program. A name it lacks gives an empty
  // description, which the demo listing still adds as an entry.
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(name);
  if (d == nullptr) return out;
  out.set_name(name);
  out.set_version(d->options().GetExtension(utils::service_version));
  for (int i = 0; i < d->method_count(); i++) {
    const auto* m = d->method(i);
    // Methods and streams are named by their full gRPC path, for example
    // "/robot_ping.RobotPingService/Ping".
    std::string full = "/" + name + "/" + m->name();
    // Streaming on either side is enough to put a method among the streams, where the two flags
    // tell which side it is; only plain request and reply methods go in the other list.
    if (m->client_streaming() || m->server_streaming()) {
      auto* st = out.add_streams();
      st->set_name(full);
      st->set_serverstreams(m->server_streaming());
      st->set_clientstreams(m->client_streaming());
      st->set_input(m->input_type()->full_name());
      st->set_output(m->output_type()->full_name());
    } else {
      auto* u = out.add_methods();
      u->set_name(full);
      u->set_input(m->input_type()->full_name());
      u->set_output(m->output_type()->full_name());
    }
  }
  return out;
}

}  // namespace

DemoRobotTunnelFake::DemoRobotTunnelFake() {
  robot_tunnel::ListRobotsResponse listing;
  auto* robot = listing.add_robots();
  *robot->mutable_id() = FromUUID(*UUID::Parse(kDemoRobot));
  auto* tunnel = robot->add_tunnels();
  *tunnel->mutable_id() = FromUUID(*UUID::Parse(kDemoTunnel));
  // The loopback address as four raw bytes, first octet first. The length must be given: built
  // from the literal alone, the string would end at the first zero byte and hold one byte instead
  // of four.
  tunnel->mutable_peer()->mutable_address()->mutable_v4()->set_ip(std::string("\x7f\x00\x00\x01", 4));
  tunnel->mutable_peer()->set_port(40000);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The times are set relative to construction: created an hour before, last received two seconds
  // before, last sent one second before. They do not move afterwards, so the tunnel looks more
  // idle the longer the process runs.
  tunnel->mutable_createat()->set_seconds(secs - 3600);
  tunnel->mutable_lastrecv()->set_seconds(secs - 2);
  tunnel->mutable_lastsend()->set_seconds(secs - 1);
  for (const char* name :
       {"robot_pty.PtyService", "robot_ping.RobotPingService", "robot_config_manage.RobotConfigManageService",
        "robot_upload_data.RobotUploadDataService"}) {
    *tunnel->add_services() = Describe(name);
  }
  SetListing(std::move(listing));
}

void RobotPingFake::SetReply(std::string data) {
  std::lock_guard<std::mutex> lock(mu_);
  reply_ = std::move(data);
}

grpc::Status RobotPingFake::Ping(grpc::ServerContext* ctx, const robot_ping::PingRequest* req,
                                 robot_ping::PingResponse* resp) {
  grpc::Status st = log_.Enter(ctx, "Ping", *req);
  if (!st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  // With no reply set, the request's data is echoed. A reply that was set wins even when it is an
  // empty string.
  resp->set_data(reply_ ? *reply_ : req->data());
  return grpc::Status::OK;
}

RobotProxyFake::RobotProxyFake() {
  // The default replies agree with each other: the current map and the cancelled task both name
  // map 3, and the cancelled task and the current path both name "task-17".
  replies_.cur_map.mutable_mapinfo()->set_map_id(3);
  replies_.cur_map.mutable_mapinfo()->set_map_id_str("floor-3");
  replies_.cancel_all.mutable_taskidinfo()->set_task_id("task-17");
  replies_.cancel_all.mutable_taskidinfo()->set_map_id(3);
  // A complete plain-text PGM image: format P2, width 2, height 2, maximum 255, then the rows 0
  // 255 and 255 0.
  replies_.build_map.mutable_map()->set_map("P2 2 2 255 0 255 255 0");
  replies_.build_map.mutable_map()->set_resolution(0.05f);
  // The origin is a repeated field, so the order of these two calls matters: it reads -1.5, then
  // 2.25.
  replies_.build_map.mutable_map()->add_origin(-1.5);
  replies_.build_map.mutable_map()->add_origin(2.25);
  replies_.cur_path.mutable_taskdesc()->set_id("task-17");
  replies_.cur_path.mutable_taskdesc()->set_name("lobby");
  replies_.lift_config.set_id(lift_system::WANGLONG);
  replies_.lift_config.mutable_config()->set_wl_url("https://lift.invalid");
  replies_.lift_config.mutable_config()->set_wl_app_secret("lift-app-secret");
}

void RobotProxyFake::SetReplies(Replies replies) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_ = std::move(replies);
}

// The callers pass a member of replies_ by reference without holding mu_, which is sound because
// its contents are first read at the copy below, under the lock. Taking reply by value would read
// it before the lock, in a race with SetReplies. It also means that replies set while a call is
// still in the log are the ones it answers with.
template <typename Resp>
grpc::Status RobotProxyFake::Answer(grpc::ServerContext* ctx, const char* method, const google::protobuf::Message& req,
                                    const Resp& reply, Resp* resp) {
  grpc::Status st = log_.Enter(ctx, method, req);
  if (!st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  *resp = reply;
  return grpc::Status::OK;
}

grpc::Status RobotProxyFake::GetCurMap(grpc::ServerContext* ctx, const rosproxy::CurMapReq* req,
                                       rosproxy::CurMapResp* resp) {
  return Answer(ctx, "GetCurMap", *req, replies_.cur_map, resp);
}
grpc::Status RobotProxyFake::CancelAllTask(grpc::ServerContext* ctx, const rosproxy::CurTaskOpReq* req,
                                           rosproxy::CurTaskOpResp* resp) {
  return Answer(ctx, "CancelAllTask", *req, replies_.cancel_all, resp);
}
grpc::Status RobotProxyFake::GetBuildMap(grpc::ServerContext* ctx, const rosproxy::GetBuildMapReq* req,
                                         rosproxy::GetBuildMapResp* resp) {
  return Answer(ctx, "GetBuildMap", *req, replies_.build_map, resp);
}
grpc::Status RobotProxyFake::GetCurPath(grpc::ServerContext* ctx, const rosproxy::GetCurPathReq* req,
                                        rosproxy::GetCurPathResp* resp) {
  return Answer(ctx, "GetCurPath", *req, replies_.cur_path, resp);
}
grpc::Status RobotProxyFake::GetLiftConfig(grpc::ServerContext* ctx, const rosproxy::GetLiftConfigReq* req,
                                           rosproxy::GetLiftConfigResp* resp) {
  return Answer(ctx, "GetLiftConfig", *req, replies_.lift_config, resp);
}

TALLOWIN_PLATFORM_FAKE(DemoRobotTunnelFake);
TALLOWIN_PLATFORM_FAKE(RobotPingFake);
TALLOWIN_PLATFORM_FAKE(RobotProxyFake);

}  // namespace tallowin::platform::fakes
