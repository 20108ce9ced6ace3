// A map of the robot's older map store (a row of work_map in the robot's
// local MySQL database) turned into the cloud's site-map records in
// STAGING0: its zones, segmentation and edit layouts become points of
// interest, segments and edit layouts, and its files are stored and
// registered as a zone of a customer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/clients/call.h"
#include "robot-libs/database/db.h"
#include "robot-libs/orm/model.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::customer {

// Deployment settings of the robot's database, with their defaults; the
// password is the secret robot_db.password.
inline constexpr const char* kRobotDbAddressSetting = "robot_db.address";     // host:port
inline constexpr const char* kRobotDbSocketSetting = "robot_db.unix_socket";  // used instead when set
inline constexpr const char* kRobotDbNameSetting = "robot_db.database";
inline constexpr const char* kRobotDbUserSetting = "robot_db.user";
inline constexpr const char* kRobotDbPasswordSecret = "robot_db.password";
inline constexpr const char* kDefaultRobotDbAddress = "127.0.0.1:3306";
inline constexpr const char* kDefaultRobotDbName = "ROBOT";
inline constexpr const char* kDefaultRobotDbUser = "robot";

// Error code of a robot database that is not set up.
inline constexpr int kErrDbNotSetUp = 101300006;
// Seconds between attempts at reaching the database, and registration attempts.
inline constexpr int kDbRetrySeconds = 3;
inline constexpr int kRegisterAttempts = 5;

// A row of work_map.
struct WorkMap {
  int64_t created_on = 0;
  int64_t modified_on = 0;
  int64_t deleted_on = 0;
  int64_t deleted = 0;
  int32_t id = 0;
  std::string uuid;
  std::string robot_id;
  std::string name;
  std::string building;
  std::string floor;
  std::string user_id;
  std::string zones;
  std::string original_addr;
  std::string pbstream_addr;
  std::string inuse_addr;
  std::string thumbnail;
  std::string import_pkg;
  double resolution = 0;
  std::string origin;
  double occupied_thresh = 0;
  double free_thresh = 0;
  double rotation = 0;
  std::string edit_layouts;
  std::string segmentation;
  std::string pre_map_id;

  static constexpr std::string_view TableName() { return "work_map"; }
  static const orm::Table& Table();
};

// The database settings (the password from the secrets file).
[[nodiscard]] Result<database::Config> RobotDbConfig();

// Opens the database. With wait, an unreachable database is tried again
// every 3 seconds without limit (each failure logged) until SIGINT or
// SIGTERM arrives, which ends the waiting with an error.
[[nodiscard]] Result<std::unique_ptr<database::DB>> Setup(bool wait);
// Creates work_map, or adds the columns and indexes it lacks. A null db is
// an error ("ErrorCode: 101300006, should call models.setup firstly").
[[nodiscard]] Error SetupMigrate(database::DB* db);
// The present row (deleted 0 or NULL) of the map, or none.
[[nodiscard]] Result<std::optional<WorkMap>> GetMapById(database::DB& db, const UUID& map);

// `map import`: the inputs are parsed by the caller.
[[nodiscard]] Error ImportMap(const clients::CallContext& ctx, const UUID& map, const UUID& customer);

}  // namespace tallowin::cli::customer
