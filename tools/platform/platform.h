// The fake services of the local platform. Each fake lives in
// tools/platform/fakes/<name>_fake.{h,cc} and registers a factory with
// TALLOWIN_PLATFORM_FAKE; the platform process serves one instance of every
// registered fake, and tests may make their own instances to inspect what a
// fake received.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallowin::platform {

using Factory = std::function<std::unique_ptr<grpc::Service>()>;

struct Registrar {
  Registrar(const char* name, Factory make);
};

// One instance of every registered fake, in name order; they live for the
// process.
std::vector<grpc::Service*> Services();

// The robot the local platform's gateway reports connected, with its one
// tunnel; the other fakes know it too (the robot API server by the name
// "demo-robot", the metadata service as the owner of its records).
inline constexpr char kDemoRobot[] = "00000000-0000-4000-8000-00000000a001";
inline constexpr char kDemoTunnel[] = "00000000-0000-4000-8000-00000000b001";

}  // namespace tallowin::platform

#define TALLOWIN_PLATFORM_FAKE_CAT2(a, b) a##b
#define TALLOWIN_PLATFORM_FAKE_CAT(a, b) TALLOWIN_PLATFORM_FAKE_CAT2(a, b)
// Registers a fake service type with a default constructor.
#define TALLOWIN_PLATFORM_FAKE(Type)                                                            \
  static ::tallowin::platform::Registrar TALLOWIN_PLATFORM_FAKE_CAT(fake_registrar_, __LINE__)( \
      #Type, [] { return std::unique_ptr<grpc::Service>(new Type()); })
