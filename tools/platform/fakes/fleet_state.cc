/*
 * Keeps the shared state of the fake fleet and holds the entry check for its RPCs. Enter records a
 * call, applies the fault set for its method, and for a robot-side call looks up the hostname and
 * tunnel of the metadata among the known robots. Robots, faults, the call list and the log path
 * share one mutex, which each accessor takes for itself, so a caller must not hold it already.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "tools/platform/fakes/fleet_internal.h"
#include "utils/service_version.pb.h"

namespace tallowin::platform::fakes {
namespace fleet_internal {

std::string FullName(const std::string& service, const std::string& method) { return "/" + service + "/" + method; }

google::protobuf::Timestamp Now() { return google::protobuf::util::TimeUtil::GetCurrentTime(); }

// The generated pool knows only schemas linked into the binary, by full name such as
// "pkg.Service"; for others the lookup gives null.
std::string Stamp(const std::string& service) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service);
  return d == nullptr ? "" : d->options().GetExtension(utils::service_version);
}

grpc::Status NotFound(const std::string& what) { return grpc::Status(grpc::StatusCode::NOT_FOUND, what); }

grpc::Status AnswerVersion(Fleet* fleet, grpc::ServerContext* ctx, const std::string& service,
                           utils::ServiceVersion* resp) {
  if (auto st = fleet->Enter(ctx, FullName(service, "GetVersion"), true); !st.ok()) return st;
  resp->set_version(Stamp(service));
  return grpc::Status::OK;
}

}  // namespace fleet_internal

void Fleet::AddRobot(const std::string& robot_id, const std::vector<std::string>& tunnel_ids) {
  std::lock_guard<std::mutex> lock(mu_);
  robots_[robot_id] = tunnel_ids;
}

std::map<std::string, std::vector<std::string>> Fleet::Robots() {
  std::lock_guard<std::mutex> lock(mu_);
  return robots_;
}

// The key must have the form FullName makes, since FaultFor matches it exactly. A second fault for
// the same method replaces the first.
void Fleet::SetFault(const std::string& full_method, FleetFault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_[full_method] = std::move(fault);
}

void Fleet::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

FleetFault Fleet::FaultFor(const std::string& full_method) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = faults_.find(full_method);
  return it == faults_.end() ? FleetFault{} : it->second;
}

void Fleet::Log(FleetCall call) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!log_file_.empty()) {
    // Written under the lock so the file keeps the order of calls_. The temporary stream closes
    // with the statement, which flushes the line.
    std::ofstream(log_file_, std::ios::app) << call.method << "\t" << call.hostname << "\t" << call.tunnel << "\n";
  }
  calls_.push_back(std::move(call));
}

std::vector<FleetCall> Fleet::Calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

void Fleet::SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  log_file_ = path;
}

namespace {

std::string Metadata(grpc::ServerContext* ctx, const std::string& key) {
  auto it = ctx->client_metadata().find(key);
  if (it == ctx->client_metadata().end()) return "";
  // The value is a string_ref without a terminating null, so its size must be passed.
  return std::string(it->second.data(), it->second.size());
}

}  // namespace

grpc::Status Fleet::Enter(grpc::ServerContext* ctx, const std::string& full_method, bool robot_side,
                          std::string* robot) {
  std::string hostname = Metadata(ctx, "hostname");
  std::string tunnel = Metadata(ctx, "tunnel");
  // Logged first, so calls that are refused below are recorded too.
  Log(FleetCall{full_method, hostname, tunnel});
  FleetFault fault = FaultFor(full_method);
  // Sleeps without holding mu_, so a delayed call does not block others. A fault with delay_ms 200
  // and code OK only slows the call.
  if (fault.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
  if (fault.code != grpc::StatusCode::OK) return grpc::Status(fault.code, fault.message);
  if (!robot_side) return grpc::Status::OK;
  if (hostname.empty()) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no hostname in the call metadata");
  std::lock_guard<std::mutex> lock(mu_);
  auto it = robots_.find(hostname);
  if (it == robots_.end())
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "robot " + hostname + " is not connected");
  // With tunnels {"a"}, a call naming "b" is refused, while one naming no tunnel passes.
  if (!tunnel.empty() && std::find(it->second.begin(), it->second.end(), tunnel) == it->second.end()) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "robot " + hostname + " has no tunnel " + tunnel);
  }
  if (robot != nullptr) *robot = hostname;
  return grpc::Status::OK;
}

}  // namespace tallowin::platform::fakes
