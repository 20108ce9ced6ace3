// The `customer` command group: a customer site's map and zone records.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/clients/call.h"
#include "robot-libs/command/command.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cmd {

using command::Command;

// Attaches `customer` with `map` and `zone` to root.
void RegisterCumtomerCommand(Command* root);
// Each adds one sub-group with its commands to `customer`; the zone group
// also adds `copy-all-data` to `map`, so it runs after registerMapCommand.
Error registerMapCommand(Command* customer);
void registerZoneCommand(Command* customer);

namespace customer {

// The flag values, one per meaning, shared by the commands that take them.
struct Flags {
  std::string customer_id;
  std::string map_id;  // --map-id and --mapId
  std::vector<std::string> zone_ids;
  std::vector<std::string> map_ids;
  std::string map_name;
  std::string rename;
  std::string zone_id;       // --zone-id and --sourceZoneId
  std::string zone_data_id;  // --zoneId
  int32_t offset = 0;
  int32_t env = 0;
  int32_t source_env = 0;  // --source-env and --sourceEnv
  int32_t target_env = 0;  // --target-env and --targetEnv
  std::string building, floor, zone_name;
  float rotation = 0;
  std::string output, file;
};
Flags& CustomerFlags();

// An identifier typed by the user; one that does not parse ends the process
// with the parser's message, before anything is sent.
UUID ParseId(const std::string& text);
std::vector<UUID> ParseIds(const std::vector<std::string>& texts);

// The call context of every customer command: no metadata.
inline cli::clients::CallContext Context() { return {}; }

// Declares --mapId/-m and --customer-id/-c on cmd, both required (the robot
// side's and the copies' commands).
void DeclareMapIdAndCustomer(Command& cmd);

// Sets a command's plain handler: it gets the command's output stream and
// ends the process with the error it returns.
void Handle(Command& cmd, std::function<Error(std::ostream& out)> action);

}  // namespace customer
}  // namespace tallowin::cmd
