/*
 * Turns an environment number into its name, its setting key and its TLS endpoint, with Known as
 * the one range check behind the lookups and the argument checks.
 */
#include "cli/customer/environments.h"

#include "robot-libs/configure/deployment.h"
#include "robot-libs/env/env.h"

namespace tallowin::cli::customer {
namespace {

bool Known(int n) { return n >= 0 && n < static_cast<int>(kCustomerEnvs.size()); }

}  // namespace

std::string envName(int n) {
  if (Known(n)) return kCustomerEnvs[n];
  return "UNKNOWN(" + std::to_string(n) + ")";
}

std::string CustomerEndpointSetting(int n) { return "environments." + envName(n) + ".customer_endpoint"; }

Result<GrpcEndpoint> CustomerEndpoint(int n) {
  // Must come before the setting is read, because envName accepts any number: 7 would look up
  // "environments.UNKNOWN(7).customer_endpoint".
  if (!Known(n)) return Errorf("no customer endpoint numbered %d", n);
  auto host = configure::Setting(CustomerEndpointSetting(n));
  if (!host.ok()) return host.error();
  GrpcEndpoint ep;
  ep.Target = "dns:///" + env::WithDefaultPort(*host);
  ep.TLS = true;
  return ep;
}

Error CheckSourceEnv(int n) { return Known(n) ? Error() : Error("invalid source env"); }
Error CheckTargetEnv(int n) { return Known(n) ? Error() : Error("invalid target env"); }

Error CheckEnvPair(int source, int target) {
  // Equality wins over range, so the pair 9 and 9 is reported as the same environment, not as an
  // invalid source.
  if (source == target) return Error("source and target env cannot be same");
  if (Error e = CheckSourceEnv(source)) return e;
  return CheckTargetEnv(target);
}

}  // namespace tallowin::cli::customer
