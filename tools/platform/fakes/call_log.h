// What every fake service keeps of the calls it received, and the faults it
// answers in place of a reply. Each fake holds one CallLog for its service
// and hands it out as log().
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tallowin::platform::fakes {

// One call as it arrived.
struct RecordedCall {
  std::string method;                                        // full method name, "/<package>.<Service>/<Method>"
  std::multimap<std::string, std::string> metadata;          // the caller's own (no "grpc-" keys, no user-agent)
  std::string request;                                       // the request in its one-line text form
  std::shared_ptr<const google::protobuf::Message> message;  // a copy of the request; null for streams

  // The value of key, "" when absent; Has tells absent from empty.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return metadata.count(key) > 0; }
};

// A status answered in place of a method's reply.
struct Fault {
  grpc::StatusCode code = grpc::StatusCode::OK;  // not OK: answer this status
  std::string message;
  int delay_ms = 0;  // answer only after this long
};

class CallLog {
 public:
  // service: the full service name, "ota_server.OtaServer".
  explicit CallLog(std::string service) : service_(std::move(service)) {}

  // Records a call of method (bare, "Install") and returns the status it
  // must answer: OK to go on, or the method's fault after its delay.
  grpc::Status Enter(grpc::ServerContextBase* ctx, const std::string& method, const google::protobuf::Message& request);
  // The same for a stream, which has no single request.
  grpc::Status Enter(grpc::ServerContextBase* ctx, const std::string& method);

  // Methods are named bare ("Install") or in full
  // ("/robot_ota_server.RobotOtaServer/Install").
  void SetFault(const std::string& method, Fault fault);
  std::vector<RecordedCall> Calls() const;
  // The requests of one method, in arrival order, as their own type.
  template <typename T>
  std::vector<T> Requests(const std::string& method) const {
    std::vector<T> out;
    const std::string full = FullName(method);
    for (const auto& c : Calls()) {
      if (c.method == full && c.message) out.push_back(static_cast<const T&>(*c.message));
    }
    return out;
  }

  // "/<service>/<method>" for a bare name; a full name as it is.
  std::string FullName(const std::string& method) const;

 private:
  grpc::Status Record(grpc::ServerContextBase* ctx, RecordedCall call);

  const std::string service_;
  mutable std::mutex mu_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, Fault> faults_;
};

}  // namespace tallowin::platform::fakes
