// The local platform's catch-all: a method no fake serves is recorded under
// the name it arrived with, letter for letter, and answered UNIMPLEMENTED,
// so that a misspelt method name shows as misspelt.
#pragma once

#include <grpcpp/generic/async_generic_service.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tallowin::platform {

class UnknownMethods final : public grpc::CallbackGenericService {
 public:
  // Each name is also written as a line to report when it is given.
  explicit UnknownMethods(std::ostream* report = nullptr) : report_(report) {}

  // The full method names received, in order.
  std::vector<std::string> Methods() const;

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override;

 private:
  std::ostream* report_;
  mutable std::mutex mu_;
  std::vector<std::string> methods_;
};

}  // namespace tallowin::platform
