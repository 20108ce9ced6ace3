// robots: every robot connected to the tunnel gateway, with its name, its
// tunnels and the services each tunnel offers.
#pragma once

#include <string>

#include "cloud/robot_tunnel.pb.h"
#include "robot-libs/command/command.h"

namespace tallowin::cmd {

void InitRobots(command::Command* root);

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

}  // namespace tallowin::cmd
