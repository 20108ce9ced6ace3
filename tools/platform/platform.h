// The services the local platform hosts.
#pragma once

#include <grpcpp/grpcpp.h>

#include <vector>

namespace tallowin::platform {

// Every fake service, ready to register (they live for the process).
std::vector<grpc::Service*> Services();

}  // namespace tallowin::platform
