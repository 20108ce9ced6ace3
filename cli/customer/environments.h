// The environments of the customer commands, chosen by number, and the
// customer API server of each: the transfer commands reach an environment
// by number whatever environment env.yaml selects.
#pragma once

#include <array>
#include <string>

#include "cli/connect.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

// The numbers in the customer commands' own order.
inline constexpr std::array<const char*, 4> kCustomerEnvs = {"STAGING0", "STAGING1", "TESTING", "QA"};

// "STAGING0", "STAGING1", "TESTING", "QA" for 0 to 3, else "UNKNOWN(<n>)".
std::string envName(int n);

// The deployment setting that names environment n's customer API server:
// environments.<NAME>.customer_endpoint (a host name, ":443" when it has no
// port).
std::string CustomerEndpointSetting(int n);

// Entry n (0 to 3) of the table: "dns:///<host>:<port>" over TLS verified
// against the CA bundle setting. Fails for a number outside the table or a
// missing setting.
Result<GrpcEndpoint> CustomerEndpoint(int n);

// The checks of the numbered commands, before anything else happens.
Error CheckSourceEnv(int n);  // "invalid source env"
Error CheckTargetEnv(int n);  // "invalid target env"
// Equal numbers first ("source and target env cannot be same"), then the
// source, then the target.
Error CheckEnvPair(int source, int target);

}  // namespace tallowin::cli::customer
