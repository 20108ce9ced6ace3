/*
 * Catches calls to methods with no handler: each name is stored, optionally reported, and the call
 * refused as UNIMPLEMENTED.
 */
#include "tools/platform/unknown_methods.h"

namespace tallowin::platform {

std::vector<std::string> UnknownMethods::Methods() const {
  std::lock_guard<std::mutex> lock(mu_);
  return methods_;
}

grpc::ServerGenericBidiReactor* UnknownMethods::CreateReactor(grpc::GenericCallbackServerContext* ctx) {
  {
    // Held across the report too, so lines from concurrent calls do not mix.
    std::lock_guard<std::mutex> lock(mu_);
    methods_.push_back(ctx->method());
    if (report_ != nullptr) *report_ << "unknown method " << ctx->method() << std::endl;
  }
  class Reactor final : public grpc::ServerGenericBidiReactor {
   public:
    explicit Reactor(const std::string& method) {
      Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + method));
    }
    // gRPC's last call on the reactor, which therefore frees itself here.
    void OnDone() override { delete this; }
  };
  return new Reactor(ctx->method());
}

}  // namespace tallowin::platform
