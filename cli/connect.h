// Client connections to the platform's services: one function per endpoint
// of the selected environment, TLS verified against the CA bundle setting.
// Nothing here adds metadata, credentials or deadlines.
#pragma once

#include <grpcpp/grpcpp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "robot-libs/utils/error.h"

namespace tallowin::cli {

using Channel = std::shared_ptr<grpc::Channel>;

// The largest CA bundle read: several times a system's whole bundle.
inline constexpr std::size_t kMaxCaBundleSize = 4 << 20;

// The CA bundle's PEM text, read as ReadSmallFile reads (a regular file of
// at most kMaxCaBundleSize bytes); fails when the file cannot be read or
// holds no usable certificate (never an empty root set).
Result<std::string> LoadCaBundle();

// Checks a dial target ("host:port", "[v6]:port", "dns:///host:port",
// "unix:path") before any channel is made.
Error ValidateTarget(const std::string& target);

Result<Channel> connectGrpc(const std::string& target);
Result<Channel> connectInsecureGrpc(const std::string& target);

// A TLS connection to the endpoint named name (a row of env::kEndpointTable,
// "TunnelGateway") of the selected environment.
Result<Channel> ConnectEndpoint(std::string_view name);

// The connection of each endpoint, by the record field it dials.
Result<Channel> ConnectTunnel();             // TunnelGateway
Result<Channel> ConnectOtaServer();          // Ota
Result<Channel> ConnectConfigServer();       // ConfigManage
Result<Channel> S3Connect();                 // MetaBackend
Result<Channel> ConnectApiServer();          // ApiServer
Result<Channel> ConnectCustomerApiServer();  // CustomerApiServer
// The robot installer on this machine, plaintext: "0.0.0.0:8999", or the
// deployment setting robot.ota_installer, which must name this machine.
Result<std::string> RobotOtaServerTarget();
Result<Channel> ConnectRobotOtaServer();

// A fixed endpoint with or without transport security.
struct GrpcEndpoint {
  std::string Target;
  bool TLS = true;
  Result<Channel> GetGrpcConnection() const;
};

}  // namespace tallowin::cli
