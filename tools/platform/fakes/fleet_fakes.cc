/*
 * Builds one set of fleet fakes around a single Fleet and hands them to a gRPC server. The
 * constructor seeds the demo robot, then creates the services and the installer, which all hold a
 * pointer to that Fleet. Register() passes raw pointers to the builder, so the FakePlatform must
 * outlive the server built from it. Calls to methods that no registered service claims land in the
 * generic service, which logs them and finishes with an error.
 */
#include "tools/platform/fakes/fleet_fakes.h"

#include <grpcpp/generic/async_generic_service.h>

#include "tools/platform/fakes/fleet_internal.h"

namespace tallowin::platform::fakes {
namespace {

std::string Value(const std::multimap<grpc::string_ref, grpc::string_ref>& md, const char* key) {
  // The metadata values are not NUL-terminated, so the copy below goes by explicit size; an absent
  // key gives an empty string.
  auto it = md.find(key);
  return it == md.end() ? "" : std::string(it->second.data(), it->second.size());
}

// Methods no fake serves: logged under the name as received and answered
// UNIMPLEMENTED.
class Unknown final : public grpc::CallbackGenericService {
 public:
  explicit Unknown(Fleet* fleet) : fleet_(fleet) {}
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    const auto& md = ctx->client_metadata();
    fleet_->Log(FleetCall{ctx->method(), Value(md, "hostname"), Value(md, "tunnel")});
    class Reactor : public grpc::ServerGenericBidiReactor {
     public:
      explicit Reactor(const std::string& method) {
        Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + method));
      }
      // OnDone is the last callback gRPC makes on a reactor, so the object can free itself here;
      // nothing else owns it.
      void OnDone() override { delete this; }
    };
    return new Reactor(ctx->method());
  }

 private:
  Fleet* fleet_;
};

void Seed(Fleet& fleet) { fleet.AddRobot(FakePlatform::kDemoRobot, {FakePlatform::kDemoTunnel}); }

std::vector<std::unique_ptr<grpc::Service>> MakeServices(Fleet* fleet, std::shared_ptr<MetaState> meta) {
  std::vector<std::unique_ptr<grpc::Service>> services;
  services.push_back(NewTunnelGateway(fleet));
  services.push_back(NewPty(fleet));
  services.push_back(NewPing(fleet));
  services.push_back(NewConfigTrigger(fleet));
  // The upload agent and the metadata service get the same MetaState, so both work on one state.
  services.push_back(NewUploadAgent(fleet, meta));
  services.push_back(NewMeta(fleet, meta));
  services.push_back(NewConfigManage(fleet));
  services.push_back(NewOta(fleet));
  return services;
}

}  // namespace

struct FakePlatform::Impl {
  explicit Impl(Fleet* fleet) : unknown(fleet) {}
  // Shared with the installer, so SetInstallResult() writes to the same int the installer was
  // given.
  std::shared_ptr<int> install_result = std::make_shared<int>(0);
  std::vector<std::unique_ptr<grpc::Service>> services;
  std::unique_ptr<grpc::Service> installer;
  Unknown unknown;
};

FakePlatform::FakePlatform() : impl_(std::make_unique<Impl>(&fleet_)) {
  Seed(fleet_);
  impl_->services = MakeServices(&fleet_, NewMetaState());
  impl_->installer = NewInstaller(&fleet_, impl_->install_result);
}

FakePlatform::~FakePlatform() = default;

void FakePlatform::Register(grpc::ServerBuilder& builder) {
  for (auto& s : impl_->services) builder.RegisterService(s.get());
  builder.RegisterCallbackGenericService(&impl_->unknown);
}

grpc::Service* FakePlatform::Installer() { return impl_->installer.get(); }

void FakePlatform::SetInstallResult(int result) { *impl_->install_result = result; }

}  // namespace tallowin::platform::fakes
