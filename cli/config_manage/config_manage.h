// The fleet's configuration, as the configuration-management service keeps
// it: configuration files (templates), label values, robot values, the
// bindings between robots and labels, renderings, and the trigger that tells
// robots to fetch their configuration.
//
// Every operation writes its result to out and returns an error (none on
// success). Read, YAML, connection and call failures are returned before
// anything is written.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/clients/call.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::config_manage {

using clients::CallContext;

// The reminders printed after a change that robots still have to fetch.
inline constexpr char kReminderUpdated[] = "数据库已更新，使用 config trigger 指令触发更新到机器人";
inline constexpr char kReminderRemoved[] = "remove success，数据库已更新，使用 config trigger 指令触发更新到机器人";

// The largest template or value file read: a server on gRPC's default
// settings refuses a request of more than 4 MiB.
inline constexpr std::size_t kMaxInputFileSize = 4 << 20;

// Configuration files. templatePath may be empty for UpdateFile: the
// template is then sent empty.
Error CreateFile(const CallContext& ctx, std::ostream& out, const std::string& fileName, const std::string& description,
                 const std::string& templatePath);
Error GetFile(const CallContext& ctx, std::ostream& out, const UUID& fileId);
Error ListFiles(const CallContext& ctx, std::ostream& out);
Error UpdateFile(const CallContext& ctx, std::ostream& out, const std::string& fileName, const std::string& description,
                 const std::string& templatePath, const UUID& fileId);
Error DelFile(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& fileIds);

// Label values. valuePath names a YAML file; empty for UpdateLabel sends an
// empty value.
Error CreateLabel(const CallContext& ctx, std::ostream& out, const std::string& labelName,
                  const std::string& valuePath);
Error GetLabel(const CallContext& ctx, std::ostream& out, const UUID& labelId);
Error ListLabels(const CallContext& ctx, std::ostream& out);
Error UpdateLabel(const CallContext& ctx, std::ostream& out, const std::string& labelName, const std::string& valuePath,
                  const UUID& labelId);
Error DelLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds);

// Robot values.
Error CreateRobotValue(const CallContext& ctx, std::ostream& out, const std::string& valuePath, const UUID& robotId);
Error GetRobotValue(const CallContext& ctx, std::ostream& out, const UUID& robotId);
Error ListRobotValues(const CallContext& ctx, std::ostream& out);
Error UpdateRobotValue(const CallContext& ctx, std::ostream& out, const std::string& valuePath, const UUID& robotId);
Error DelRobotValue(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& robotIds);

// Bindings between robots and labels.
Error BindRobotLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds,
                     const std::vector<UUID>& robotIds);
Error RemoveRobotLabel(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& labelIds,
                       const std::vector<UUID>& robotIds);

// A configuration file rendered for one robot.
Error GetRobotConfig(const CallContext& ctx, std::ostream& out, const UUID& fileId, const UUID& robotId);

// Tells each robot, through the tunnel gateway, to fetch its configuration;
// one line per robot, in order. A robot that fails does not stop the others;
// the error returned afterwards counts the robots that failed.
Error TriggerRobotsUpdate(const CallContext& ctx, std::ostream& out, const std::vector<UUID>& robotIds);

}  // namespace tallowin::cli::config_manage
