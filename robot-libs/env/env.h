// The four platform environments and the endpoint table.
#pragma once

#include <string>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::env {

// An environment name; the empty value stands for no environment.
struct EnvEnum {
  std::string env;
  const std::string& String() const { return env; }
  bool operator==(const EnvEnum&) const = default;
  auto operator<=>(const EnvEnum&) const = default;
};

inline const EnvEnum TESTING{"TESTING"};
inline const EnvEnum STAGING0{"STAGING0"};
inline const EnvEnum STAGING1{"STAGING1"};
inline const EnvEnum QA{"QA"};

// The environments in menu order.
const std::vector<EnvEnum>& EnvList();

// Exact, case-sensitive; any other text gives the empty value.
EnvEnum EnvFromString(const std::string& text);

// The dial targets of one environment, "host:port" each.
struct Endpoints {
  EnvEnum Env;
  std::string TunnelGateway;
  std::string Ota;
  std::string ConfigManage;
  std::string MetaBackend;
  std::string ApiServer;
  std::string CustomerApiServer;
};

// The table entry of an environment; "env not found" for a value without
// entry. The table is built once from the deployment settings
// (environments.<NAME>.tunnel_gateway, ota, config_manage, meta_backend,
// api_server, customer_api_server); a target without a port gets ":443".
Result<Endpoints> GetEndpointsFromEnv(const EnvEnum& env);

// "host" gives "host:443"; "host:port" and "[v6]:port" stay.
std::string WithDefaultPort(const std::string& target);

}  // namespace tallowin::env
