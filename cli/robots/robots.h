// The operations behind `robots`: the robots connected to the tunnel
// gateway with their tunnels and services, their names from the robot API
// server, and the texts of the listing's addresses and times.
#pragma once

#include <map>
#include <string>

#include "cli/connect.h"
#include "cloud/robot_tunnel.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::robots {

// Robot identifier text -> name, of every robot the robot API server knows.
Result<std::map<std::string, std::string>> RobotNames(const Channel& api);

// Every robot connected to the gateway (its own service, no robot metadata).
Result<robot_tunnel::ListRobotsResponse> ListRobots(const Channel& tunnel);

// The text of a peer address: host and port joined by a colon, the host in
// brackets when it holds a colon. The host is the IP text (dotted decimal for
// 4 bytes and IPv4-mapped 16 bytes, RFC 5952 for other 16-byte values, "?"
// and the hexadecimal bytes for other lengths, empty for none) and, when the
// zone is not empty, "%" and the zone. An absent peer gives ":0".
std::string PeerText(const utils::PeerAddress* peer);

// A time in the default local time text form:
// "2006-01-02 15:04:05.999999999 -0700 MST", the fraction's trailing zeros
// dropped (none when zero). An absent time is the start of the Unix epoch.
std::string LocalTimeText(const google::protobuf::Timestamp* t);

}  // namespace tallowin::cli::robots
