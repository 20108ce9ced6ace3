// A metadata service of data records for the tests: records and storage
// servers in memory, every request kept with its call metadata, and a fault
// (an error status) per method on demand. The local platform serves one
// seeded with a storage server and two records (see the .cc).
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/meta_backend.grpc.pb.h"

namespace tallowin::platform::fakes {

// One request as it arrived.
struct ReceivedCall {
  std::string method;    // "PrepareUpload", ...
  std::string hostname;  // "hostname" metadata, empty when absent
  std::shared_ptr<google::protobuf::Message> request;
};

// Keeps the requests of a fake and its faults.
class CallLog {
 public:
  void Record(grpc::ServerContext* ctx, const std::string& method, const google::protobuf::Message& req);
  std::vector<ReceivedCall> Calls() const;
  // The requests of one method, in arrival order.
  template <typename T>
  std::vector<T> Requests(const std::string& method) const {
    std::vector<T> out;
    for (const auto& c : Calls()) {
      if (c.method == method) out.push_back(static_cast<const T&>(*c.request));
    }
    return out;
  }
  void SetFault(const std::string& method, grpc::Status status);
  // OK, or the fault set for the method.
  grpc::Status Fault(const std::string& method) const;

 private:
  mutable std::mutex mu_;
  std::vector<ReceivedCall> calls_;
  std::map<std::string, grpc::Status> faults_;
};

class MetaBackendFake : public meta_backend::MetaService::Service {
 public:
  void AddServer(const std::string& key, const meta_backend::S3Token& token);
  void AddRecord(const meta_backend::Metadata& record);
  // The record of a meta id (16 raw bytes); an empty record when none.
  meta_backend::Metadata Record(const std::string& raw_id) const;
  CallLog& log() { return log_; }

  grpc::Status FinishUplod(grpc::ServerContext*, const meta_backend::FinishUplodRequest*,
                           meta_backend::FinishUplodResponse*) override;
  grpc::Status PrepareUpload(grpc::ServerContext*, const meta_backend::PrepareUploadRequest*,
                             meta_backend::PrepareUploadResponse*) override;
  // Answers every record in order, whatever the filter.
  grpc::Status ListObj(grpc::ServerContext*, const meta_backend::ListObjRequest*,
                       meta_backend::ListObjResponse*) override;
  grpc::Status HeadMeta(grpc::ServerContext*, const meta_backend::HeadMetaRequest*,
                        meta_backend::HeadMetaResponse*) override;
  grpc::Status GetObj(grpc::ServerContext*, const meta_backend::GetObjRequest*,
                      meta_backend::GetObjResponse*) override;
  grpc::Status ListS3Servers(grpc::ServerContext*, const meta_backend::ListS3ServersRequest*,
                             meta_backend::ListS3ServersResponse*) override;
  grpc::Status UpdateState(grpc::ServerContext*, const meta_backend::UpdateStateRequest*,
                           meta_backend::UpdateStateResponse*) override;

 private:
  meta_backend::Metadata* Find(const std::string& raw_id);
  meta_backend::S3Token TokenFor(const meta_backend::Metadata& r) const;

  mutable std::mutex mu_;
  std::vector<meta_backend::Metadata> records_;
  std::map<std::string, meta_backend::S3Token> servers_;
  CallLog log_;
};

}  // namespace tallowin::platform::fakes
