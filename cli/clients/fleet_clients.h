// Typed clients of the fleet's unary services, generated from their schemas
// (schemas/clients.cmake): per service a class with one operation per method
// the tool calls or offers, each a call of its own with a fresh context, the
// full method names (k<Service><Method>) and New<Service>Client.
//
// RobotServiceClient is the tunnel gateway's own service, called without
// robot metadata; RobotOtaServerClient reaches the installer on this machine
// over a plaintext connection.
#pragma once

#include "cli/clients/call.h"
#include "cloud/config_manage.client.h"
#include "cloud/meta_backend.client.h"
#include "cloud/ota_server.client.h"
#include "cloud/robot_config_manage.client.h"
#include "cloud/robot_ota_server.client.h"
#include "cloud/robot_ping.client.h"
#include "cloud/robot_tunnel.client.h"
#include "cloud/robot_upload_data.client.h"

namespace tallowin::cli::clients {

using google::protobuf::Empty;

}  // namespace tallowin::cli::clients
