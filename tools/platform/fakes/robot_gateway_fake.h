// Fakes of what the robot commands reach through the tunnel gateway: the
// gateway's own robot listing, and a robot's ping service and middleware
// bridge. Each records the calls it receives with their metadata and can
// answer a fault instead of its reply.
#pragma once

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <optional>
#include <string>

#include "cloud/robot_ping.grpc.pb.h"
#include "cloud/robot_tunnel.grpc.pb.h"
#include "cloud/rosproxy.grpc.pb.h"
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

// robot_tunnel.RobotService: ListRobots answers the listing it was given.
class RobotTunnelFake : public robot_tunnel::RobotService::Service {
 public:
  void SetListing(robot_tunnel::ListRobotsResponse listing);
  CallLog& log() { return log_; }

  grpc::Status ListRobots(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                          robot_tunnel::ListRobotsResponse* resp) override;

 private:
  std::mutex mu_;
  robot_tunnel::ListRobotsResponse listing_;
  CallLog log_{"robot_tunnel.RobotService"};
};

// The local platform's gateway: the demo robot with one tunnel, offering
// the robot-side services described from their schemas.
class DemoRobotTunnelFake final : public RobotTunnelFake {
 public:
  DemoRobotTunnelFake();
};

// robot_ping.RobotPingService: echoes the request's data, or answers the
// bytes set with SetReply.
class RobotPingFake final : public robot_ping::RobotPingService::Service {
 public:
  void SetReply(std::string data);
  CallLog& log() { return log_; }

  grpc::Status Ping(grpc::ServerContext* ctx, const robot_ping::PingRequest* req,
                    robot_ping::PingResponse* resp) override;

 private:
  std::mutex mu_;
  std::optional<std::string> reply_;
  CallLog log_{"robot_ping.RobotPingService"};
};

// rosproxy.RobotProxy: the five methods the tool calls, each answering the
// reply set for it (demo values by default).
class RobotProxyFake final : public rosproxy::RobotProxy::Service {
 public:
  RobotProxyFake();

  struct Replies {
    rosproxy::CurMapResp cur_map;
    rosproxy::CurTaskOpResp cancel_all;
    rosproxy::GetBuildMapResp build_map;
    rosproxy::GetCurPathResp cur_path;
    rosproxy::GetLiftConfigResp lift_config;
  };
  void SetReplies(Replies replies);
  CallLog& log() { return log_; }

  grpc::Status GetCurMap(grpc::ServerContext* ctx, const rosproxy::CurMapReq* req, rosproxy::CurMapResp* resp) override;
  grpc::Status CancelAllTask(grpc::ServerContext* ctx, const rosproxy::CurTaskOpReq* req,
                             rosproxy::CurTaskOpResp* resp) override;
  grpc::Status GetBuildMap(grpc::ServerContext* ctx, const rosproxy::GetBuildMapReq* req,
                           rosproxy::GetBuildMapResp* resp) override;
  grpc::Status GetCurPath(grpc::ServerContext* ctx, const rosproxy::GetCurPathReq* req,
                          rosproxy::GetCurPathResp* resp) override;
  grpc::Status GetLiftConfig(grpc::ServerContext* ctx, const rosproxy::GetLiftConfigReq* req,
                             rosproxy::GetLiftConfigResp* resp) override;

 private:
  template <typename Resp>
  grpc::Status Answer(grpc::ServerContext* ctx, const char* method, const google::protobuf::Message& req,
                      const Resp& reply, Resp* resp);

  std::mutex mu_;
  Replies replies_;
  CallLog log_{"rosproxy.RobotProxy"};
};

}  // namespace tallowin::platform::fakes
