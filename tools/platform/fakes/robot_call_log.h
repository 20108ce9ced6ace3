// What the robot-side fakes share: a log of the calls they received with the
// call metadata, and a fault served in place of a reply.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallowin::platform::fakes {

struct RobotCall {
  std::string method;                                // full method name
  std::multimap<std::string, std::string> metadata;  // the caller's own metadata (no ":" or "grpc-" keys)
  std::string request;                               // the request in its one-line text form

  // The value of key, "" when absent; Has tells absent from empty.
  std::string Get(const std::string& key) const {
    auto it = metadata.find(key);
    return it == metadata.end() ? "" : it->second;
  }
  bool Has(const std::string& key) const { return metadata.count(key) > 0; }
};

struct RobotFault {
  grpc::StatusCode code = grpc::StatusCode::OK;  // not OK: answer this status
  std::string message;
  int delay_ms = 0;  // answer only after this long
};

class RobotCallLog {
 public:
  // Records the call and returns the status it must answer (OK: go on).
  grpc::Status Enter(grpc::ServerContextBase* ctx, const std::string& method, const std::string& request) {
    RobotCall call{method, {}, request};
    for (const auto& [k, v] : ctx->client_metadata()) {
      std::string key(k.data(), k.size());
      if (key.rfind("grpc-", 0) == 0 || key == "user-agent") continue;
      call.metadata.emplace(std::move(key), std::string(v.data(), v.size()));
    }
    RobotFault fault;
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(std::move(call));
      auto it = faults_.find(method);
      if (it != faults_.end()) fault = it->second;
    }
    if (fault.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
    if (fault.code != grpc::StatusCode::OK) return grpc::Status(fault.code, fault.message);
    return grpc::Status::OK;
  }

  void SetFault(const std::string& method, RobotFault fault) {
    std::lock_guard<std::mutex> lock(mu_);
    faults_[method] = std::move(fault);
  }
  std::vector<RobotCall> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<RobotCall> calls_;
  std::map<std::string, RobotFault> faults_;
};

}  // namespace tallowin::platform::fakes
