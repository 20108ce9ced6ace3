// Shared pieces of the fakes (not for use outside this folder).
#pragma once

#include <google/protobuf/timestamp.pb.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "tools/platform/fakes/fleet_fakes.h"
#include "utils/service_version.pb.h"

namespace tallowin::platform::fakes {
namespace fleet_internal {

// "/<package>.<Service>/<Method>"
std::string FullName(const std::string& service, const std::string& method);
google::protobuf::Timestamp Now();
// The service's version stamp from its schema ("" when none).
std::string Stamp(const std::string& service);
grpc::Status NotFound(const std::string& what);
// GetVersion of a robot-side fake: the service's stamp.
grpc::Status AnswerVersion(Fleet* fleet, grpc::ServerContext* ctx, const std::string& service,
                           utils::ServiceVersion* resp);

std::unique_ptr<grpc::Service> NewTunnelGateway(Fleet* fleet);
std::unique_ptr<grpc::Service> NewPty(Fleet* fleet);
std::unique_ptr<grpc::Service> NewPing(Fleet* fleet);
std::unique_ptr<grpc::Service> NewConfigTrigger(Fleet* fleet);

class MetaState;
std::shared_ptr<MetaState> NewMetaState();
std::unique_ptr<grpc::Service> NewUploadAgent(Fleet* fleet, std::shared_ptr<MetaState> meta);
std::unique_ptr<grpc::Service> NewMeta(Fleet* fleet, std::shared_ptr<MetaState> meta);
std::unique_ptr<grpc::Service> NewConfigManage(Fleet* fleet);
std::unique_ptr<grpc::Service> NewOta(Fleet* fleet);
std::unique_ptr<grpc::Service> NewInstaller(Fleet* fleet, std::shared_ptr<int> result);

}  // namespace fleet_internal
using namespace fleet_internal;  // NOLINT: these files only

}  // namespace tallowin::platform::fakes
