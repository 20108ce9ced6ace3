// The four platform environments and the endpoint table.
#pragma once

#include <string>
#include <string_view>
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

// The service endpoints of an environment record, one row each: the name of
// the record's field, the deployment setting that gives its target
// (environments.<NAME>.<setting>) and the field. A new service endpoint is a
// field above and a row here.
struct EndpointRow {
  std::string_view name;
  std::string_view setting;
  std::string Endpoints::*target;
};
inline constexpr EndpointRow kEndpointTable[] = {
    {"TunnelGateway", "tunnel_gateway", &Endpoints::TunnelGateway},
    {"Ota", "ota", &Endpoints::Ota},
    {"ConfigManage", "config_manage", &Endpoints::ConfigManage},
    {"MetaBackend", "meta_backend", &Endpoints::MetaBackend},
    {"ApiServer", "api_server", &Endpoints::ApiServer},
    {"CustomerApiServer", "customer_api_server", &Endpoints::CustomerApiServer},
};

// The record's dial target of the endpoint named name ("TunnelGateway");
// "unknown endpoint ..." for a name not in the table.
Result<std::string> TargetOf(const Endpoints& record, std::string_view name);

// The table entry of an environment; "env not found" for a value without
// entry. The table is built once from the deployment settings of
// kEndpointTable; a target without a port gets ":443".
Result<Endpoints> GetEndpointsFromEnv(const EnvEnum& env);

// "host" gives "host:443"; "host:port" and "[v6]:port" stay.
std::string WithDefaultPort(const std::string& target);

}  // namespace tallowin::env
