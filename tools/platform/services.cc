/*
 * Collects fake factories by name and builds one shared set of services from them on first
 * request.
 */
#include <grpcpp/impl/codegen/service_type.h>

#include <map>

#include "tools/platform/platform.h"

namespace tallowin::platform {
namespace {

// A function-local static is built on first use, so registrars in other source files can run in
// any order.
std::map<std::string, Factory>& Factories() {
  static std::map<std::string, Factory> f;
  return f;
}

}  // namespace

Registrar::Registrar(const char* name, Factory make) { Factories()[name] = std::move(make); }

std::vector<grpc::Service*> Services() {
  static std::vector<std::unique_ptr<grpc::Service>> owned;
  // Factories registered after the set is built are not picked up.
  if (owned.empty()) {
    for (auto& [name, make] : Factories()) owned.push_back(make());
  }
  std::vector<grpc::Service*> out;
  for (auto& s : owned) out.push_back(s.get());
  return out;
}

}  // namespace tallowin::platform
