// Fakes of the fleet services for the local platform: the tunnel gateway's
// own service and, behind it, the robot-side services (routed by the
// "hostname" and "tunnel" call metadata), configuration management, object
// metadata, OTA releases and the robot's installer. State lives in memory.
//
// Every call is logged by the full method name it arrived under, letter for
// letter: a handler is reached only under its exact name, and the catch-all
// for methods no fake serves logs the name as received, so a misspelt name
// shows in the log as misspelt.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tallowin::platform::fakes {

struct FleetCall {
  std::string method;    // full method name as received
  std::string hostname;  // "hostname" metadata, empty when absent
  std::string tunnel;    // "tunnel" metadata, empty when absent
};

// A fault served in place of a method's normal reply.
struct FleetFault {
  grpc::StatusCode code = grpc::StatusCode::OK;  // not OK: answer this status
  std::string message;                           // with this message
  int delay_ms = 0;                              // reply only after this long
  int end_stream_after = -1;                     // streams: end normally after this many frames
};

// State shared by every fake: connected robots, the call log, faults.
class Fleet {
 public:
  // A robot connected to the gateway with the given tunnels (identifier texts).
  void AddRobot(const std::string& robot_id, const std::vector<std::string>& tunnel_ids);
  std::map<std::string, std::vector<std::string>> Robots();

  // Faults by full method name ("/robot_ping.RobotPingService/Ping").
  void SetFault(const std::string& full_method, FleetFault fault);
  void ClearFaults();
  FleetFault FaultFor(const std::string& full_method);

  void Log(FleetCall call);
  std::vector<FleetCall> Calls();
  // Also appends each call as "<method>\t<hostname>\t<tunnel>\n" to path.
  void SetLogFile(const std::string& path);

  // Entry of every handler: applies the method's delay and error fault and,
  // for a robot-side method, checks that the call names a connected robot
  // (and one of its tunnels when "tunnel" is given). *robot is the hostname.
  grpc::Status Enter(grpc::ServerContext* ctx, const std::string& full_method, bool robot_side,
                     std::string* robot = nullptr);

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> robots_;
  std::map<std::string, FleetFault> faults_;
  std::vector<FleetCall> calls_;
  std::string log_file_;
};

// One instance of every fleet fake sharing one Fleet. Register() adds the
// services to a builder together with a catch-all generic service that logs
// and answers UNIMPLEMENTED; the installer is served on a plaintext server
// of its own. Nothing here registers with the platform's fake registry: the
// platform process decides which fake serves each service.
class FakePlatform {
 public:
  // Seeds one connected robot (kDemoRobot with tunnel kDemoTunnel) and one
  // object-storage server "S3" whose key pair is made at random here.
  FakePlatform();
  ~FakePlatform();

  void Register(grpc::ServerBuilder& builder);
  // The robot installer ("robot_ota_server.RobotOtaServer"), for the
  // plaintext server at the installer's address.
  grpc::Service* Installer();
  // The result Install answers (SUCCESS by default).
  void SetInstallResult(int result);

  Fleet& fleet() { return fleet_; }

  static constexpr const char* kDemoRobot = "00000000-0000-4000-8000-00000000a001";
  static constexpr const char* kDemoTunnel = "00000000-0000-4000-8000-00000000b001";

 private:
  struct Impl;
  Fleet fleet_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallowin::platform::fakes
