// The operation behind `robots`: the robots connected to the tunnel gateway
// with their tunnels and services, their names from the robot API server,
// and the texts of the listing's addresses and times.
#pragma once

#include <google/protobuf/arena.h>

#include <ostream>
#include <string>

#include "cli/connect.h"
#include "cloud/robot_api_server.pb.h"
#include "cloud/robot_tunnel.pb.h"
#include "robot-libs/utils/error.h"

namespace tallowin::cli::robots {

struct ListingOptions {
  bool simple = false;         // the robot lines only
  bool print_methods = false;  // under each service its methods, streams and an empty line
};

// Writes to out every robot connected to the gateway (tunnel, its own
// service, no robot metadata), in the gateway's order, named from one
// GetRobotInfos call for every robot (api) made before the listing is asked
// for. Both replies are parsed into arena. Returns the first error: a failed
// call, or an identifier that is not a UUID ("pbUuid is nil", "invalid UUID
// (got N bytes)"); what came before it has been written.
Error WriteListing(const Channel& tunnel, const Channel& api, const ListingOptions& options,
                   google::protobuf::Arena* arena, std::ostream& out);

// The listing's text of the two replies, with the errors above.
Error WriteRobots(const robot_api_server::GetRobotInfosResp& infos, const robot_tunnel::ListRobotsResponse& listing,
                  const ListingOptions& options, std::ostream& out);

// The arena for WriteListing: blocks large enough for a listing of
// thousands of robots to take few of them.
google::protobuf::ArenaOptions ListingArenaOptions();

// Appends the text of a peer address: host and port joined by a colon, the
// host in brackets when it holds a colon. The host is the IP text (dotted
// decimal for 4 bytes and IPv4-mapped 16 bytes, RFC 5952 for other 16-byte
// values, "?" and the hexadecimal bytes for other lengths, empty for none)
// and, when the zone is not empty, "%" and the zone. An absent peer gives
// ":0".
void AppendPeer(std::string* out, const utils::PeerAddress* peer);

// Appends times in the default local time text form
// "2006-01-02 15:04:05.999999999 -0700 MST", the fraction's trailing zeros
// dropped (none when zero). An absent time is the start of the Unix epoch.
// A time too far out for the C library's calendar is written in UTC.
// Keeps the text of the last zone offset it wrote, so that a listing's many
// times of one zone format it once.
class LocalTimeFormat {
 public:
  void Append(std::string* out, const google::protobuf::Timestamp* t);

 private:
  bool cached_ = false;
  long gmtoff_ = 0;
  int isdst_ = 0;
  std::string zone_name_;
  std::string zone_text_;  // " -0700 MST"
};

}  // namespace tallowin::cli::robots
