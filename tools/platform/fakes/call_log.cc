/*
 * Records calls under their full method name and picks the status to answer. Both Enter forms
 * build a RecordedCall and pass it to Record, which adds metadata, looks up a fault and stores the
 * call. One mutex guards calls and faults.
 */
#include "tools/platform/fakes/call_log.h"

#include <chrono>
#include <thread>

#include "robot-libs/protobuf/text.h"

namespace tallowin::platform::fakes {

std::string RecordedCall::Get(const std::string& key) const {
  auto it = metadata.find(key);
  return it == metadata.end() ? "" : it->second;
}

std::string CallLog::FullName(const std::string& method) const {
  if (!method.empty() && method.front() == '/') return method;
  return "/" + service_ + "/" + method;
}

grpc::Status CallLog::Enter(grpc::ServerContextBase* ctx, const std::string& method,
                            const google::protobuf::Message& request) {
  RecordedCall call;
  call.method = FullName(method);
  call.request = ShortText(request);
  // New on the request makes an object of its runtime type, which the cast in Requests relies on.
  std::shared_ptr<google::protobuf::Message> copy(request.New());
  copy->CopyFrom(request);
  call.message = std::move(copy);
  return Record(ctx, std::move(call));
}

grpc::Status CallLog::Enter(grpc::ServerContextBase* ctx, const std::string& method) {
  RecordedCall call;
  call.method = FullName(method);
  return Record(ctx, std::move(call));
}

grpc::Status CallLog::Record(grpc::ServerContextBase* ctx, RecordedCall call) {
  for (const auto& [k, v] : ctx->client_metadata()) {
    std::string key(k.data(), k.size());
    // rfind with position 0 matches only at the start, so this is a prefix test.
    if (key.rfind("grpc-", 0) == 0 || key == "user-agent") continue;
    call.metadata.emplace(std::move(key), std::string(v.data(), v.size()));
  }
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = faults_.find(call.method);
    // The fault is copied so that the sleep below runs without the lock; a call answered with a
    // fault is still recorded.
    if (it != faults_.end()) fault = it->second;
    calls_.push_back(std::move(call));
  }
  if (fault.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
  if (fault.code != grpc::StatusCode::OK) return grpc::Status(fault.code, fault.message);
  return grpc::Status::OK;
}

void CallLog::SetFault(const std::string& method, Fault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_[FullName(method)] = std::move(fault);
}

std::vector<RecordedCall> CallLog::Calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

}  // namespace tallowin::platform::fakes
