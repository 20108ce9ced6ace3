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
#include "tools/platform/fakes/call_log.h"

namespace tallowin::platform::fakes {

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
  grpc::Status GetObj(grpc::ServerContext*, const meta_backend::GetObjRequest*, meta_backend::GetObjResponse*) override;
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
  CallLog log_{"meta_backend.MetaService"};
};

}  // namespace tallowin::platform::fakes
