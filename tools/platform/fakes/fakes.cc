#include "tools/platform/fakes/fakes.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/support/server_interceptor.h>

#include "tools/platform/fakes/internal.h"

namespace tallowin::platform::fakes {
namespace {

std::string Value(const std::multimap<grpc::string_ref, grpc::string_ref>& md, const char* key) {
  auto it = md.find(key);
  // A string_ref need not end in a zero byte, so the copy goes by length; an absent key gives an
  // empty string.
  return it == md.end() ? "" : std::string(it->second.data(), it->second.size());
}

// The gateway front: logs every call under the full method name it arrived
// with, before any handler runs.
class Front final : public grpc::experimental::Interceptor {
 public:
  Front(Fleet* fleet, grpc::experimental::ServerRpcInfo* info) : fleet_(fleet), method_(info->method()) {}
  void Intercept(grpc::experimental::InterceptorBatchMethods* batch) override {
    using grpc::experimental::InterceptionHookPoints;
    // Interceptors run at several points of a call; hostname and tunnel can be read only once the
    // client's metadata has arrived.
    if (batch->QueryInterceptionHookPoint(InterceptionHookPoints::POST_RECV_INITIAL_METADATA)) {
      const auto* md = batch->GetRecvInitialMetadata();
      fleet_->Log(LoggedCall{method_, md ? Value(*md, "hostname") : "", md ? Value(*md, "tunnel") : ""});
    }
    // Needed at every hook point, logged or not, or the call would stall here.
    batch->Proceed();
  }

 private:
  Fleet* fleet_;
  std::string method_;
};

class FrontFactory final : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  explicit FrontFactory(Fleet* fleet) : fleet_(fleet) {}
  grpc::experimental::Interceptor* CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) override {
    // gRPC takes ownership of the returned interceptor and keeps it for this one call.
    return new Front(fleet_, info);
  }

 private:
  Fleet* fleet_;
};

// Methods no fake serves: answered UNIMPLEMENTED with the name as received.
class Unknown final : public grpc::CallbackGenericService {
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    class Reactor : public grpc::ServerGenericBidiReactor {
     public:
      explicit Reactor(const std::string& method) {
        Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + method));
      }
      // OnDone is the last callback of a reactor, so it can free itself here.
      void OnDone() override { delete this; }
    };
    return new Reactor(ctx->method());
  }
};

}  // namespace

struct FakePlatform::Impl {
  // Shared with the installer, so SetInstallResult still reaches it after construction.
  std::shared_ptr<int> install_result = std::make_shared<int>(0);
  std::vector<std::unique_ptr<grpc::Service>> services;
  std::unique_ptr<grpc::Service> installer;
  Unknown unknown;
};

FakePlatform::FakePlatform() : impl_(std::make_unique<Impl>()) {
  fleet_.AddRobot(kDemoRobot, {kDemoTunnel});
  // One state for both the upload agent and the metadata service, so each sees the other's
  // changes.
  auto meta = NewMetaState();
  impl_->services.push_back(NewTunnelGateway(&fleet_));
  impl_->services.push_back(NewPty(&fleet_));
  impl_->services.push_back(NewPing(&fleet_));
  impl_->services.push_back(NewConfigTrigger(&fleet_));
  impl_->services.push_back(NewUploadAgent(&fleet_, meta));
  impl_->services.push_back(NewMeta(&fleet_, meta));
  impl_->services.push_back(NewConfigManage(&fleet_));
  impl_->services.push_back(NewOta(&fleet_));
  impl_->installer = NewInstaller(&fleet_, impl_->install_result);
}

FakePlatform::~FakePlatform() = default;

void FakePlatform::Register(grpc::ServerBuilder& builder) {
  for (auto& s : impl_->services) builder.RegisterService(s.get());
  builder.RegisterCallbackGenericService(&impl_->unknown);
  std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> front;
  front.push_back(std::make_unique<FrontFactory>(&fleet_));
  builder.experimental().SetInterceptorCreators(std::move(front));
}

grpc::Service* FakePlatform::Installer() { return impl_->installer.get(); }

void FakePlatform::SetInstallResult(int result) { *impl_->install_result = result; }

}  // namespace tallowin::platform::fakes
