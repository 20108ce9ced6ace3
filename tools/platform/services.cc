#include "tools/platform/platform.h"

namespace tallowin::platform {

// Fakes of the platform's services are added here as they are built.
std::vector<grpc::Service*> Services() { return {}; }

}  // namespace tallowin::platform
