// The operations behind the `ota` commands: clients of the cloud OTA service
// and of this machine's robot installer, and the requests built from what
// the user typed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/clients/fleet_clients.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::ota {

// Clients over fresh connections (TLS to the OTA endpoint; plaintext to the
// installer on this machine), or the connection's error.
Result<std::unique_ptr<clients::OtaServerClient>> NewOtaClient();
Result<std::unique_ptr<clients::RobotOtaServerClient>> NewInstallerClient();

// The module kinds by their --module-type text; no text is a body module.
Result<ota_server::ModuleType> ModuleTypeOf(const std::string& text);

// UpdatePackage from the arguments module, branch, default branch, then
// package name and version pairs (an odd count of at least 3; the caller
// checks it). Versions lose their trailing dots.
ota_server::UpdatePackageReq UpdatePackageRequest(const std::vector<std::string>& args, ota_server::ModuleType type);

// The channel description of create-channel:
//   {"default_branch": "...", "channel_name": "...", "modules": [{"module": "...", "branch": "..."}]}
// Members not named here are ignored; null reads as absent. Errors name the
// member.
Result<ota_server::CreateChannelReq> ParseChannel(const std::string& text);

// The robot an argument names, or this machine's robot when it is not given.
Result<std::string> RobotOrThisMachine(const std::vector<std::string>& args, size_t index);

}  // namespace tallowin::cli::ota
